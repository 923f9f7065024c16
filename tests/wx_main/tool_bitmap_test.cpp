/*
 * Tests the 22x22 tool icons and the application icon set. A table of commands with their expected
 * colours drives the checks. Each drawn icon must keep a two-pixel transparent border and must
 * have anti-aliased edges whose colour is un-premultiplied. toolBitmap must keep the alpha that
 * toolImage draws, and ids with no drawing must give fully transparent images. Sheets of all icons
 * are also saved with saveTestImage so they can be looked at.
 */
#include "wx_main/tool_bitmap.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screenshot_path.h"
#include "wx_main/application_icon.h"

namespace kestrune {
namespace {

// One expected icon: id and running are passed to toolImage, and name labels failures and saved
// files.
struct Icon {
  int id;
  bool running;
  unsigned colour;  // 0xRRGGBB every opaque pixel has
  const char* name;
};

// The two rows for 6000 differ only in running, which gives start and stop. Ids 6006 and 6020 are
// absent here and are checked as blank further down.
const Icon icons[]{
    {6000, false, 0x236E66, "start"},         {6000, true, 0x236E66, "stop"},
    {6001, false, 0x236E66, "scope"},         {6002, false, 0x236E66, "callsigns"},
    {6003, false, 0x236E66, "blind"},         {6004, false, 0x236E66, "waterfall"},
    {6005, false, 0x236E66, "settings"},      {6007, false, 0x236E66, "tune"},
    {6008, false, 0x9C4239, "reset"},         {6021, false, 0x236E66, "filter_labels"},
    {6022, false, 0x236E66, "label_options"}, {6023, false, 0xB92932, "delete_labels"},
};

// Extracts one 8-bit channel. For 0x236E66, shift 16 gives 0x23 = 35, shift 8 gives 0x6E = 110 and
// shift 0 gives 0x66 = 102.
int channel(unsigned rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

TEST(ToolBitmap, BorderTransparentAndEdgesUnpremultiplied) {
  for (const auto& icon : icons) {
    const wxImage image = toolImage(icon.id, icon.running);
    ASSERT_EQ(image.GetWidth(), 22) << icon.name;
    ASSERT_EQ(image.GetHeight(), 22) << icon.name;
    ASSERT_TRUE(image.HasAlpha()) << icon.name;
    int drawn = 0;
    int edges = 0;
    for (int y = 0; y < 22; ++y) {
      for (int x = 0; x < 22; ++x) {
        const int alpha = image.GetAlpha(x, y);
        // The border is the outer two pixels on each side: indices 0-1 and 20-21 of 22.
        const bool border = x < 2 || y < 2 || x >= 20 || y >= 20;
        if (border) {
          EXPECT_EQ(alpha, 0) << icon.name << " at " << x << "," << y;
        }
        if (alpha > 0) ++drawn;
        // Half-covered pixels keep the icon's colour: un-premultiplied, not darkened.
        if (alpha >= 128) {
          // Only partly covered pixels count as edges. An icon without any would leave the
          // un-premultiplied colour check untested, which is why the count is asserted below.
          if (alpha < 255) ++edges;
          EXPECT_NEAR(image.GetRed(x, y), channel(icon.colour, 16), 1)
              << icon.name << " " << x << "," << y;
          EXPECT_NEAR(image.GetGreen(x, y), channel(icon.colour, 8), 1)
              << icon.name << " " << x << "," << y;
          EXPECT_NEAR(image.GetBlue(x, y), channel(icon.colour, 0), 1)
              << icon.name << " " << x << "," << y;
        }
      }
    }
    // More than 20 covered pixels rules out an icon that draws almost nothing yet passes the
    // colour checks.
    EXPECT_GT(drawn, 20) << icon.name;
    EXPECT_GT(edges, 0) << icon.name << " has no anti-aliased edge to check";
  }
}

TEST(ToolBitmap, StartAndStopDiffer) {
  const wxImage start = toolImage(6000, false);
  const wxImage stop = toolImage(6000, true);
  // The square's corner is covered, the triangle's right-hand corner area is not.
  EXPECT_EQ(stop.GetAlpha(3 + 4, 3 + 12), 255);
  EXPECT_EQ(start.GetAlpha(3 + 4, 3 + 12), 255);
  EXPECT_EQ(stop.GetAlpha(3 + 12, 3 + 4), 255);
  // Positions are 3 plus icon-local coordinates. At (15, 7) the stop square is covered and the
  // start triangle is not.
  EXPECT_EQ(start.GetAlpha(3 + 12, 3 + 4), 0);
  // running changes nothing for the other commands.
  const wxImage scope = toolImage(6001, false);
  const wxImage scopeRunning = toolImage(6001, true);
  // Compares all 484 alpha bytes, so any change in coverage caused by running fails the test.
  EXPECT_EQ(0, std::memcmp(scope.GetAlpha(), scopeRunning.GetAlpha(), 22 * 22));
}

TEST(ToolBitmap, BitmapCarriesTheAlpha) {
  const wxBitmap bitmap = toolBitmap(6000, true);
  ASSERT_TRUE(bitmap.IsOk());
  EXPECT_EQ(bitmap.GetSize(), wxSize(22, 22));
  EXPECT_TRUE(bitmap.HasAlpha());
  // Converting the bitmap back to an image checks that alpha and colour survive the wxBitmap step.
  const wxImage back = bitmap.ConvertToImage();
  ASSERT_TRUE(back.HasAlpha());
  EXPECT_EQ(back.GetAlpha(0, 0), 0);
  EXPECT_EQ(back.GetAlpha(11, 11), 255);  // inside the stop square
  // 0x23 is the red channel of 0x236E66, the table colour for start and stop.
  EXPECT_EQ(back.GetRed(11, 11), 0x23);
  const wxBitmap blank = toolBitmap(6020, false);
  EXPECT_EQ(blank.GetSize(), wxSize(22, 22));
  EXPECT_EQ(blank.ConvertToImage().GetAlpha(11, 11), 0);
}

TEST(ToolBitmap, IdsWithoutDrawingAreFullyTransparent) {
  // Covers the gaps between drawn ids (6006, 6020), zero, a negative id, and ids below and above
  // the drawn range, each with both running values.
  for (int id : {6006, 6020, 0, -1, 5006, 6024, 7000}) {
    for (bool running : {false, true}) {
      const wxImage image = toolImage(id, running);
      ASSERT_EQ(image.GetWidth(), 22);
      ASSERT_EQ(image.GetHeight(), 22);
      ASSERT_TRUE(image.HasAlpha());
      for (int i = 0; i < 22 * 22; ++i) ASSERT_EQ(image.GetAlpha()[i], 0) << id << " pixel " << i;
    }
  }
}

// One picture of every icon, four times enlarged, on the status bar's usual grey.
TEST(ToolBitmap, PicturesForReview) {
  constexpr int scale = 4;
  // Each cell is the 88-pixel scaled icon plus a 4-pixel margin on each side, 96 pixels in all.
  constexpr int cell = 22 * scale + 8;
  const int count = static_cast<int>(std::size(icons));
  wxImage sheet(cell * count, cell);
  sheet.SetRGB(wxRect(0, 0, sheet.GetWidth(), sheet.GetHeight()), 0xF0, 0xF0, 0xF0);
  for (int i = 0; i < count; ++i) {
    const wxImage image = toolImage(icons[i].id, icons[i].running);
    saveTestImage(image, std::string("tool_") + icons[i].name);
    // Nearest-neighbour scaling keeps the pixel edges sharp, and compose blending lays the icon's
    // alpha over the grey.
    sheet.Paste(image.Scale(22 * scale, 22 * scale, wxIMAGE_QUALITY_NEAREST), i * cell + 4, 4,
                wxIMAGE_ALPHA_BLEND_COMPOSE);
  }
  const auto path = saveTestImage(sheet, "tool_icons");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ApplicationIcon, EverySizeDrawnWithTransparentCorners) {
  int x = 0;
  int sheetWidth = 0;
  // The sheet is the sum of the sizes plus 8 pixels each wide, and 256 + 8 high, so it assumes
  // that no size exceeds 256.
  for (int size : applicationIconSizes) sheetWidth += size + 8;
  wxImage sheet(sheetWidth, 256 + 8);
  sheet.SetRGB(wxRect(0, 0, sheet.GetWidth(), sheet.GetHeight()), 0xF0, 0xF0, 0xF0);
  for (int size : applicationIconSizes) {
    const wxImage image = applicationIconImage(size);
    ASSERT_EQ(image.GetWidth(), size);
    ASSERT_EQ(image.GetHeight(), size);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetAlpha(0, 0), 0) << size;
    EXPECT_EQ(image.GetAlpha(size - 1, size - 1), 0) << size;
    // The point at (size/2, size/4) must be fully covered; for size 32 that is (16, 8).
    EXPECT_EQ(image.GetAlpha(size / 2, size / 4), 255) << size;
    saveTestImage(image, "app_icon_" + std::to_string(size));
    sheet.Paste(image, x + 4, 4, wxIMAGE_ALPHA_BLEND_COMPOSE);
    x += size + 8;
  }
  saveTestImage(sheet, "app_icons");
  const wxIconBundle bundle = applicationIcons();
  // The bundle holds one icon per size. FALLBACK_NONE makes the 32-pixel lookup fail instead of
  // returning a different size.
  EXPECT_EQ(bundle.GetIconCount(), applicationIconSizes.size());
  EXPECT_EQ(bundle.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).GetWidth(), 32);
}

}  // namespace
}  // namespace kestrune
