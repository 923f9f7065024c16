// The bandmap overlay drawn onto image surfaces and checked by pixels: scroll indicator,
// ruler ticks and labels, CW segment, marker, dots, selection ring, badges, captions and the
// idle hint. Screenshots of typical overlays go to <build>/screenshots/.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cairo_display/bandmap_overlay.h"
#include "cairo_display/label_placement.h"
#include "cairo_display/signal_display.h"
#include "cairo_image.h"

namespace kestrune {
namespace {

constexpr int width = 640;
constexpr int height = 400;
// Pure colours keep the pixel checks exact. markedRows and the black checks compare against
// 0x000000.
constexpr CanvasColors dark{0x000000, 0xFFFFFF, 0x00FF00};
constexpr ReceiverBand audioBand{100, 3000, 500};
constexpr ReceiverBand iqBand{-24000, 24000, 5000};

// History 20..380, ruler 380..440, labels 440..640; 8 Hz per row from 100 Hz at the bottom.
BandmapLayout audioLayout() {
  BandmapLayout layout;
  layout.historyLeft = 20;
  layout.historyRight = 380;
  layout.labelsLeft = 440;
  layout.labelsRight = 640;
  // With 400 rows, the top row is 100 + 399 * 8 = 3292 Hz, above the band's 3000 Hz, so the whole
  // audio band is in view.
  layout.view = {0, height, 100, 8};
  return layout;
}

// Gives state 1 by default and no extras. Tests set spans, calls and flags afterwards.
Channel channel(std::uint64_t id, int hz, const wchar_t* text, keyloom_state state = 1) {
  Channel c;
  c.id = id;
  c.frequency = hz;
  c.text = text;
  c.state = state;
  return c;
}

// One reference text: x and y give the start of its baseline, and the colour defaults to white,
// the foreground of dark.
struct Text {
  int x = 0;
  int y = 0;
  std::string text;
  std::uint32_t color = 0xFFFFFF;
};

// The ruler and label columns filled with the background and the given texts drawn in the
// overlay font: what the overlay must show there.
std::unique_ptr<CairoImage> textReference(const BandmapLayout& layout,
                                          const std::vector<Text>& texts,
                                          std::uint32_t background = dark.background) {
  auto image = std::make_unique<CairoImage>(width, height);
  cairo_t* cr = image->cr();
  cairo_set_source_rgb(cr, red(background) / 255.0, green(background) / 255.0,
                       blue(background) / 255.0);
  // Only the ruler and label columns are filled, from historyRight to labelsRight over the view's
  // rows, which is the area the checks compare.
  cairo_rectangle(cr, layout.historyRight, layout.view.top,
                  layout.labelsRight - layout.historyRight, layout.view.bottom - layout.view.top);
  cairo_fill(cr);
  // The reference uses the same font and size 11 as the overlay, so the glyphs can match pixel for
  // pixel.
  selectWaterfallFont(cr);
  cairo_set_font_size(cr, 11);
  for (const Text& t : texts) {
    cairo_set_source_rgb(cr, red(t.color) / 255.0, green(t.color) / 255.0, blue(t.color) / 255.0);
    cairo_move_to(cr, t.x, t.y);
    cairo_show_text(cr, t.text.c_str());
  }
  return image;
}

// Rows of a text whose baseline is y, with some room for antialiasing.
PixelRect textRows(int x, int right, int baseline) { return {x, baseline - 11, right - x, 15}; }

// The defaults give the audio layout over the audio band, running, with nothing selected. Channel
// ids in these tests start at 1, so 0 matches none.
struct Scene {
  BandmapLayout layout = audioLayout();
  ReceiverBand band = audioBand;
  std::vector<Channel> channels;
  std::uint64_t selected = 0;
  bool running = true;
  BandmapLabelOptions options;
  CanvasColors colors = dark;
};

class BandmapOverlay : public ::testing::Test {
 protected:
  // The image starts without a background colour, so covered() and alpha() see only what
  // paintOverlay draws.
  std::unique_ptr<CairoImage> render(const Scene& scene) const {
    auto image = std::make_unique<CairoImage>(width, height);
    display.paintOverlay(image->cr(), scene.layout, scene.band, scene.channels, scene.selected,
                         scene.running, scene.options, scene.colors);
    return image;
  }

  // Each test gets one display. The hint test appends a row to it, which changes the renders that
  // follow in that test.
  SignalDisplay display;
};

// Grey levels come from blending and may be off by one.
bool near(int value, int expected) { return std::abs(value - expected) <= 1; }

// Rows of a pixel column whose grey level is not the background's.
std::set<int> markedRows(const CairoImage& image, int x) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    // Any colour but 0x000000 counts as marked.
    if (image.rgb(x, y) != 0) rows.insert(y);
  }
  return rows;
}

}  // namespace

// Each spacing pairs a scale with its major and minor tick steps, for example 8 Hz per row with
// 500 and 100 Hz. Minor ticks cover four columns from historyRight and majors seven, and nothing
// reaches historyRight + 7.
TEST_F(BandmapOverlay, RulerTicksStandAtTheirRowsWithTheirLengths) {
  const struct {
    int hzPerPixel, major, minor;
  } spacings[] = {{8, 500, 100}, {1, 50, 10}, {25, 1000, 200}};
  for (const auto& s : spacings) {
    Scene scene;
    scene.layout.view.hzPerPixel = s.hzPerPixel;
    const auto image = render(scene);
    const FrequencyView& view = scene.layout.view;
    // This is the frequency of the top row: 399 * 8 + 100 = 3292 Hz at 8 Hz per row, so the band's
    // 3000 Hz limits the loop instead.
    const int viewTop = (height - 1) * s.hzPerPixel + view.startHz;
    std::set<int> majors, all;
    // Ticks stand at multiples of the minor step counted from 0 Hz, not from the band edge. At 25
    // Hz per row, the first tick inside the band is 200 Hz.
    for (int f = 0; f <= std::min(audioBand.hi, viewTop); f += s.minor) {
      if (f < audioBand.lo) continue;
      all.insert(view.yAt(f));
      if (f % s.major == 0) majors.insert(view.yAt(f));
    }
    const int hR = scene.layout.historyRight;
    EXPECT_EQ(markedRows(*image, hR), all) << s.hzPerPixel << " Hz per row";
    EXPECT_EQ(markedRows(*image, hR + 3), all) << s.hzPerPixel;
    EXPECT_EQ(markedRows(*image, hR + 4), majors) << s.hzPerPixel;
    EXPECT_EQ(markedRows(*image, hR + 6), majors) << s.hzPerPixel;
    EXPECT_TRUE(markedRows(*image, hR + 7).empty()) << s.hzPerPixel;
    for (const int y : all) {
      // Majors are brighter: grey 153 against 89 for minors, within one level.
      const int grey = red(image->rgb(hR + 1, y));
      EXPECT_TRUE(near(grey, majors.count(y) ? 153 : 89)) << y << ": " << grey;
    }
  }
}

// With an origin, offsets become radio frequencies in kHz with trailing zeros dropped: 14 024 400
// + 100 Hz shows as 14024.5, and + 600 Hz as 14025. Without an origin, I/Q offsets carry a sign
// and audio offsets do not.
TEST_F(BandmapOverlay, RulerLabelsShowKilohertzWithAnOriginAndOffsetsWithout) {
  struct Label {
    int hz;  // offset
    const char* text;
  };
  const struct {
    const char* name;
    RadioHz origin;
    ReceiverBand band;
    int startHz;
    std::vector<Label> labels;
  } cases[] = {
      {"radio frequency",
       14'024'400,
       audioBand,
       100,
       {{100, "14024.5"}, {600, "14025"}, {1100, "14025.5"}, {2600, "14027"}}},
      {"I/Q offsets", 0, iqBand, -1000, {{1000, "+1000"}, {500, "+500"}, {0, "0"}, {-500, "-500"}}},
      {"audio offsets", 0, audioBand, 100, {{500, "500"}, {1000, "1000"}, {3000, "3000"}}},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.layout.origin = c.origin;
    scene.layout.view.startHz = c.startHz;
    scene.band = c.band;
    const auto image = render(scene);
    // Labels start 10 pixels right of the history.
    const int x = scene.layout.historyRight + 10;
    for (const Label& label : c.labels) {
      // The baseline sits 4 pixels below the tick row and is clamped to 9..height - 3, so labels
      // near the ends stay inside the image.
      const int ly = std::clamp(scene.layout.view.yAt(label.hz) + 4, 9, height - 3);
      const auto reference = textReference(scene.layout, {{x, ly, label.text}});
      EXPECT_TRUE(image->sameAs(*reference, textRows(x, scene.layout.labelsLeft - 4, ly)))
          << c.name << ": " << label.text;
    }
  }
}

// The label must read 14025.5 even where the locale's decimal separator is a comma.
TEST_F(BandmapOverlay, RulerLabelsUseAFullStopInAGermanLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is needed";
  Scene scene;
  scene.layout.origin = 14'024'400;
  const auto image = render(scene);
  // The locale is put back right after rendering, before the reference is drawn and before any
  // later test runs.
  std::setlocale(LC_ALL, "C");
  const int x = scene.layout.historyRight + 10;
  const int ly = scene.layout.view.yAt(1100) + 4;
  const auto reference = textReference(scene.layout, {{x, ly, "14025.5"}});
  EXPECT_TRUE(image->sameAs(*reference, textRows(x, scene.layout.labelsLeft - 4, ly)));
}

// Column 9 carries the thumb, column 7 must stay transparent, and columns 13 and 14 show the
// decoder range.
TEST_F(BandmapOverlay, ScrollIndicatorShowsTheVisiblePartAndTheDecodeRange) {
  // Over the transparent history: the thumb (alpha 0.7) over the strip (alpha 0.18) gives a
  // premultiplied grey of 192, the strip alone 46.
  Scene whole;  // the view covers the whole audio band
  whole.options.decodeRange = std::pair{500, 1000};
  auto image = render(whole);
  // At 8 Hz per row the view covers the whole band, so the thumb fills every row. ASSERT stops at
  // the first wrong row.
  for (int y = 0; y < height; ++y) {
    ASSERT_TRUE(near(red(image->rgb(9, y)), 192)) << "thumb at row " << y;
    ASSERT_EQ(image->alpha(7, y), 0) << "left of the strip";
  }
  // The decoder range 500..1000 Hz of the band's 2900 Hz, beside the strip.
  for (int y = 0; y < height; ++y) {
    // Rows count from the band's top down. 1000 Hz is 900 Hz above lo, so its row is 400 - 900 *
    // 400 / 2900 = 275.9. 500 Hz gives 344.8. The range therefore covers rows 276 up to, but not
    // including, 345.
    const bool inside = y >= 276 && y < 345;
    EXPECT_EQ(image->rgb(13, y) == 0x9870D6 && image->rgb(14, y) == 0x9870D6, inside) << y;
  }
  // Nothing is drawn right of the range bar.
  EXPECT_EQ(image->alpha(15, 300), 0);

  Scene narrow;  // 399 Hz of a 48 kHz band: the thumb keeps 8 rows
  narrow.band = iqBand;
  // The view is 400 rows at 1 Hz from 0 Hz. That is under 1% of the 48 kHz band, which in
  // proportion would make the thumb about 3 rows tall.
  narrow.layout.view = {0, height, 0, 1};
  image = render(narrow);
  std::vector<int> thumb;
  for (int y = 0; y < height; ++y) {
    if (near(red(image->rgb(9, y)), 192)) {
      thumb.push_back(y);
    } else {
      EXPECT_TRUE(near(red(image->rgb(9, y)), 46)) << "strip at row " << y;
    }
  }
  // 0 Hz lies mid-band, so the widened 8-row thumb sits around row 200.
  EXPECT_EQ(thumb, (std::vector<int>{194, 195, 196, 197, 198, 199, 200, 201}));
}

// Column labelsLeft - 2 carries the segment colour 0x53B88D from the row of 1000 Hz down to that
// of 500 Hz, ends included. The pinned offset becomes an accent line across the ruler.
TEST_F(BandmapOverlay, MarksTheCwSegmentAndThePinnedFrequency) {
  Scene scene;
  scene.options.cwSegment = std::pair{500, 1000};
  scene.options.pinnedOffset = 1500;
  const auto image = render(scene);
  const int lL = scene.layout.labelsLeft;
  for (int y = 0; y < height; ++y) {
    const bool inside = y >= scene.layout.view.yAt(1000) && y <= scene.layout.view.yAt(500);
    EXPECT_EQ(image->rgb(lL - 2, y) == 0x53B88D, inside) << y;
  }
  const int y = scene.layout.view.yAt(1500);
  // Every pixel on the row from historyRight + 8 up to labelsLeft - 4 is the accent.
  for (int x = scene.layout.historyRight + 8; x < lL - 3; ++x) {
    EXPECT_EQ(image->rgb(x, y), 0x00FF00) << x;
  }
  // The rows just above and below must differ, so the line is one pixel thick.
  EXPECT_NE(image->rgb(lL - 5, y - 1), 0x00FF00);
  EXPECT_NE(image->rgb(lL - 5, y + 1), 0x00FF00);
  EXPECT_EQ(image->rgb(lL + 10, y), 0x000000) << "the line stops at the label column";
}

// States 0 to 4 each have a colour, and the unknown state 9 falls back to the colour of state 1.
// On black, readableAccent leaves the colours unchanged. The grey background checks that the dot
// uses the adjusted colour.
TEST_F(BandmapOverlay, DotsTakeTheirStateColour) {
  const struct {
    keyloom_state state;
    std::uint32_t color;
  } states[] = {{0, 0x9A6400}, {1, 0x677783}, {2, 0x008365},
                {3, 0x77549E}, {4, 0x2869B1}, {9, 0x677783}};
  const CanvasColors grey{0x606060, 0xFFFFFF, 0x00FF00};
  for (const CanvasColors& colors : {dark, grey}) {
    Scene scene;
    scene.colors = colors;
    for (std::size_t i = 0; i < std::size(states); ++i) {
      // The channels are 400 Hz apart, which at 8 Hz per row keeps the dots 50 rows apart.
      scene.channels.push_back(
          channel(i + 1, 300 + 400 * static_cast<int>(i), L"", states[i].state));
    }
    const auto image = render(scene);
    for (std::size_t i = 0; i < std::size(states); ++i) {
      const int y = scene.layout.view.yAt(scene.channels[i].frequency);
      // Dot centres sit 12 pixels into the label column, on the channel's row.
      EXPECT_EQ(image->rgb(scene.layout.labelsLeft + 12, y),
                readableAccent(states[i].color, colors, 3.0))
          << "state " << states[i].state;
      if (colors == dark) {
        EXPECT_EQ(image->rgb(scene.layout.labelsLeft + 12, y), states[i].color);
      }
    }
  }
}

TEST_F(BandmapOverlay, OnlyTheSelectedDotHasARing) {
  Scene scene;
  scene.channels = {channel(5, 1000, L"CQ"), channel(6, 2000, L"CQ")};
  scene.selected = 6;
  const auto image = render(scene);
  // Counts strongly green pixels in a 17 by 17 box around a dot centre, where only the accent ring
  // is green.
  const auto ringPixels = [&](int hz) {
    const int y = scene.layout.view.yAt(hz);
    const int cx = scene.layout.labelsLeft + 12;
    return image->count({cx - 8, y - 8, 17, 17}, [](std::uint32_t c) {
      return green(c) > 100 && red(c) < 50 && blue(c) < 50;
    });
  };
  // There must be more than 12 ring pixels around the selected channel and none around the other.
  EXPECT_GT(ringPixels(2000), 12);
  EXPECT_EQ(ringPixels(1000), 0);
  // Its frequency is marked across the ruler.
  EXPECT_EQ(image->rgb(scene.layout.labelsLeft - 5, scene.layout.view.yAt(2000)), 0x00FF00);
}

// The badge is drawn only when show599 is set. Without it, the caption starts at labelsLeft + 22
// as usual.
TEST_F(BandmapOverlay, ABadgeMarksAHeardReport) {
  Scene scene;
  scene.channels = {channel(1, 1000, L"UR 599 5NN")};
  scene.channels[0].reportHeard = true;
  const int lL = scene.layout.labelsLeft;
  const int ly = scene.layout.view.yAt(1000);
  for (const bool show : {true, false}) {
    scene.options.show599 = show;
    const auto image = render(scene);
    if (!show) {
      const auto reference = textReference(scene.layout, {{lL + 22, ly + 4, "UR 599 5NN"}});
      EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, scene.layout.labelsRight, ly + 4)));
      continue;
    }
    // The badge fill 0xF3DBE8 spans columns labelsLeft + 23..46, and rows from 6 above to 6 below
    // the channel row.
    EXPECT_EQ(image->rgb(lL + 23, ly - 6), 0xF3DBE8);
    EXPECT_EQ(image->rgb(lL + 46, ly + 6), 0xF3DBE8);
    EXPECT_NE(image->rgb(lL + 47, ly + 6), 0xF3DBE8);
    // More than 15 darker pixels inside the badge show the 599 drawn on it.
    EXPECT_GT(image->count({lL + 22, ly - 7, 25, 14},
                           [](std::uint32_t c) { return c != 0xF3DBE8 && red(c) < 0xC0; }),
              15)
        << "the 599 in its dark colour";
    // The caption moves right of the badge.
    auto reference = textReference(scene.layout, {{lL + 52, ly + 4, "UR 599 5NN"}});
    // The caption starts 30 pixels later than it does without a badge.
    EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 50, scene.layout.labelsRight, ly + 4)));
  }
}

// Checks captions in raw text mode first, then with BandmapLabelMode::VerifiedCalls on the same
// channels.
TEST_F(BandmapOverlay, CaptionsAndTheirColours) {
  Scene scene;
  const int lL = scene.layout.labelsLeft;
  const int right = scene.layout.labelsRight;
  const auto baseline = [&](int hz) { return scene.layout.view.yAt(hz) + 4; };

  // Raw text: the callsign span in its colour (#13605B made readable on black).
  Channel raw = channel(1, 500, L"CQ DE G4XYZ K");
  // A span is a start index and a length: here characters 6..10, the call in the text.
  raw.spans = {{6, 5}};
  // Selected with nothing to show: its offset. Not selected: only its dot.
  Channel selectedBlank = channel(2, 1000, L"");
  Channel blank = channel(3, 1500, L"");
  // Verified calls in their colour; the plain colour means the foreground.
  Channel coloured = channel(4, 2000, L"TEST");
  coloured.verifiedCalls = L"DL1ABC";
  coloured.color = 0xFF4040;
  Channel plain = channel(5, 2500, L"TEST");
  plain.verifiedCalls = L"G4XYZ";
  scene.channels = {raw, selectedBlank, blank, coloured, plain};
  scene.selected = 2;

  auto image = render(scene);
  // The call is split into its own piece in the span colour, while the pieces around it keep the
  // foreground.
  auto reference = textReference(scene.layout, {{lL + 22, baseline(500), "CQ DE "},
                                                {lL + 64, baseline(500), "G4XYZ", 0x89AFAD},
                                                {lL + 99, baseline(500), " K"}});
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, right, baseline(500))));
  // The selected blank channel shows its offset in hertz.
  reference = textReference(scene.layout, {{lL + 22, baseline(1000), "1000 Hz"}});
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, right, baseline(1000))));
  // An empty reference means the unselected blank channel draws nothing right of its dot.
  reference = textReference(scene.layout, {});
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, right, baseline(1500))));

  scene.options.mode = BandmapLabelMode::VerifiedCalls;
  image = render(scene);
  // A channel's own colour applies to its verified calls. The channel without one comes out in
  // white.
  reference = textReference(scene.layout, {{lL + 22, baseline(2000), "DL1ABC", 0xFF4040},
                                           {lL + 22, baseline(2500), "G4XYZ"}});
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, right, baseline(2000))));
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, right, baseline(2500))));
}

// The text is cut from the front and keeps its end. Of CQ DE G4XYZ K only XYZ K fits, and the span
// highlight starts at the first shown character.
TEST_F(BandmapOverlay, RawTextCutInsideACallsignHighlightsFromTheFirstShownCharacter) {
  Scene scene;
  // Room for five characters: (labelsRight - 14) - (labelsLeft + 22) = 35.
  scene.layout.labelsRight = scene.layout.labelsLeft + 71;
  Channel raw = channel(1, 1000, L"CQ DE G4XYZ K");
  raw.spans = {{6, 5}};
  scene.channels = {raw};
  const auto image = render(scene);
  const int lL = scene.layout.labelsLeft;
  const int y = scene.layout.view.yAt(1000) + 4;
  const auto reference =
      textReference(scene.layout, {{lL + 22, y, "XYZ", 0x89AFAD}, {lL + 43, y, " K"}});
  EXPECT_TRUE(image->sameAs(*reference, textRows(lL + 20, scene.layout.labelsRight, y)));
}

// 1040 and 1000 Hz are 5 rows apart at 8 Hz per row, too close for two labels, so placement moves
// one of them.
TEST_F(BandmapOverlay, MovedLabelsGetALeaderLine) {
  Scene scene;
  scene.channels = {channel(1, 1040, L"ONE"), channel(2, 1000, L"TWO")};
  const auto image = render(scene);
  // Asks placeBandmapLabels for the rows that the test then checks in the image.
  const auto placed = placeBandmapLabels(scene.layout, scene.channels, 0, scene.options);
  ASSERT_EQ(placed.size(), 2u);
  // The first channel is moved off its anchor row, and the second keeps its own.
  ASSERT_NE(placed[0].labelY, placed[0].anchorY);
  ASSERT_EQ(placed[1].labelY, placed[1].anchorY);
  const int lL = scene.layout.labelsLeft;
  // A grey of about 128 at labelsLeft + 19 on the moved label's row is the leader line. The
  // unmoved label's row stays black there.
  EXPECT_TRUE(near(red(image->rgb(lL + 19, placed[0].labelY)), 128));
  EXPECT_EQ(image->rgb(lL + 19, placed[1].labelY), 0x000000);
}

namespace {

// The box starts inverted, so the first drawn pixel sets all four edges. A rectangle with nothing
// drawn leaves left above right.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// The bounds of everything drawn inside a rectangle.
Box drawnBox(const CairoImage& image, PixelRect rect) {
  Box box;
  for (int y = rect.y; y < rect.y + rect.h; ++y) {
    for (int x = rect.x; x < rect.x + rect.w; ++x) {
      // Any nonzero alpha counts as drawn.
      if (image.alpha(x, y) == 0) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

}  // namespace

// The idle picture must cover over 1000 pixels of the history area and use the hint's colour
// 0xAEC8D4 on more than 50 of them.
TEST_F(BandmapOverlay, TheHintShowsOnlyWhenStoppedAndEmpty) {
  Scene scene;
  const BandmapLayout& layout = scene.layout;
  const PixelRect history{layout.historyLeft, 0, layout.historyRight - layout.historyLeft, height};
  scene.running = false;
  auto image = render(scene);
  EXPECT_GT(image->covered(history), 1000);
  EXPECT_GT(image->count(0xAEC8D4), 50) << "in its own colour";
  {
    // Over the empty picture, as the canvas shows it.
    CairoImage shown(width, height, 0x03212D);
    display.paintOverlay(shown.cr(), layout, scene.band, {}, 0, false, scene.options,
                         CanvasColors{0x102027, 0xE8EEF1, 0x3D8BFD});
    shown.writePng("overlay_idle_hint");
  }

  // Shrunk into the history area and centred on it.
  const Box box = drawnBox(*image, history);
  // The hint keeps at least 10 pixels from each side of the history.
  EXPECT_GE(box.left, layout.historyLeft + 10);
  EXPECT_LE(box.right, layout.historyRight - 10);
  // The history's centre is x = (20 + 380) / 2 = 200 and y = 400 / 2 = 200.
  EXPECT_LE(std::abs((box.left + box.right) / 2 - 200), 2);
  EXPECT_LE(std::abs((box.top + box.bottom) / 2 - 200), 2);

  scene.running = true;
  EXPECT_EQ(render(scene)->covered(history), 0);

  scene.running = false;
  // One row of four bins is enough history to hide the hint, even while stopped.
  display.append({0, 4, 10.0}, std::vector<std::uint8_t>(4), 0);
  EXPECT_EQ(render(scene)->covered(history), 0);
}

// A 3480-pixel history would allow a far larger hint, but its box must still match the text's
// natural size at 22 within 2 pixels.
TEST_F(BandmapOverlay, TheHintNeverGrowsBeyondItsSize) {
  CairoImage image(4000, height);
  Scene scene;
  scene.layout.historyRight = 3500;
  scene.layout.labelsLeft = 3560;
  scene.layout.labelsRight = 3760;
  display.paintOverlay(image.cr(), scene.layout, scene.band, {}, 0, false, scene.options, dark);
  const Box box = drawnBox(image, {scene.layout.historyLeft, 0, 3480, height});

  // Its natural size: size 22 with unrounded metrics, as the hint is laid out.
  CairoImage natural(4000, height);
  cairo_font_options_t* unhinted = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(natural.cr(), unhinted);
  // cairo_set_font_options copies the options into the context, so they can be destroyed at once.
  cairo_font_options_destroy(unhinted);
  selectWaterfallFont(natural.cr());
  cairo_set_font_size(natural.cr(), 22);
  cairo_move_to(natural.cr(), 100, 100);
  cairo_show_text(natural.cr(), "START THE RECEIVER TO VIEW LIVE SIGNALS");
  const Box size = drawnBox(natural, {0, 0, 4000, height});
  EXPECT_NEAR(box.right - box.left, size.right - size.left, 2);
  EXPECT_NEAR(box.bottom - box.top, size.bottom - size.top, 2);
}

// A labels column of zero width or a view of zero rows must draw nothing at all: no hint though
// stopped, and no channel.
TEST_F(BandmapOverlay, DrawsNothingWithoutRoom) {
  Scene noColumn;
  noColumn.layout.labelsRight = noColumn.layout.historyRight;
  Scene noRows;
  noRows.layout.view.bottom = noRows.layout.view.top;
  for (Scene& scene : std::vector<Scene>{noColumn, noRows}) {
    scene.running = false;
    scene.channels = {channel(1, 1000, L"CQ")};
    EXPECT_EQ(render(scene)->covered({0, 0, width, height}), 0);
  }
}

namespace {

// A waterfall with a carrier under each channel and some noise, keyed on and off.
void fillHistory(SignalDisplay& display, const std::vector<Channel>& channels, ReceiverBand band,
                 RadioHz origin) {
  // 4096 bins over 48 kHz gives 11.71875 Hz each. For the audio band, firstBin is floor(100 /
  // 11.71875) = 8, and bins is ceil(3000 / 11.71875) - 8 + 1 = 256 - 8 + 1 = 249.
  constexpr double binHz = 48000.0 / 4096.0;
  const int firstBin = static_cast<int>(std::floor(band.lo / binHz));
  const int bins = static_cast<int>(std::ceil(band.hi / binHz)) - firstBin + 1;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(0, 70);
  std::vector<std::uint8_t> rows;
  // Writes 700 columns, each a block of bins with noise 0..70.
  for (int column = 0; column < 700; ++column) {
    for (int b = 0; b < bins; ++b) rows.push_back(static_cast<std::uint8_t>(noise(random)));
    for (const Channel& c : channels) {
      // Each channel keys in blocks of 3 + id columns and is silent in every third block. Channel
      // 11 is off for columns 0..13, on for 14..41, and off again for 42..55.
      const bool keyed = (column / (3 + static_cast<int>(c.id))) % 3 != 0;
      const int bin = static_cast<int>(std::lround(c.frequency / binHz)) - firstBin;
      // Carriers lacking a neighbour bin on either side are skipped, so the shoulders stay inside
      // the column.
      if (keyed && bin >= 1 && bin + 1 < bins) {
        // The current column began bins entries from the end, so this indexes bin within it. 560
        // Hz rounds to bin 48, which is 40 after firstBin.
        const std::size_t at = rows.size() - static_cast<std::size_t>(bins - bin);
        rows[at] = 230;
        rows[at - 1] = rows[at + 1] = 150;
      }
    }
  }
  // One append passes all 700 columns with their first bin, count and width, plus the dial origin.
  display.append({firstBin, bins, binHz}, rows, origin);
}

// Puts the picture's rows into the history area the way the canvas does, newest at the right.
void paintHistory(CairoImage& image, const SignalDisplay& display, const BandmapLayout& layout) {
  // historySpans splits the history width into an older part and a recent part of the picture.
  const HistorySpans spans = display.historySpans(layout.historyLeft, layout.historyRight);
  const auto stretch = [&](int x0, int column, int columns) {
    for (int i = 0; i < columns; ++i) {
      for (int row = 0; row < layout.view.bottom - layout.view.top; ++row) {
        // The picture is read with a row stride of 1024 pixels. Each pixel is filled as a 1 by 1
        // rectangle at its place in the history area.
        const Rgba p = display.pixels()[static_cast<std::size_t>(row) * 1024 +
                                        static_cast<std::size_t>(column + i)];
        cairo_set_source_rgb(image.cr(), p.r / 255.0, p.g / 255.0, p.b / 255.0);
        cairo_rectangle(image.cr(), x0 + i, layout.view.top + row, 1, 1);
        cairo_fill(image.cr());
      }
    }
  };
  stretch(spans.olderX, spans.olderColumn, spans.olderWidth);
  stretch(spans.recentX, spans.recentColumn, spans.recentWidth);
}

// Builds one channel per state 0..4, with highlight spans, recent and verified calls, a QRL text
// and heard reports.
std::vector<Channel> fiveChannels() {
  std::vector<Channel> channels;
  Channel acquiring = channel(11, 560, L"E E T", 0);
  Channel paused = channel(12, 905, L"TNX FER CALL 73 ", 1);
  paused.qrl = L"QRL?";
  Channel decoding = channel(13, 1210, L"CQ CQ DE G4XYZ G4XYZ K", 2);
  // Spans at 9 and 15, five characters each, cover both calls in the text.
  decoding.spans = {{9, 5}, {15, 5}};
  decoding.recentCalls = L"G4XYZ";
  decoding.verifiedCalls = L"G4XYZ";
  decoding.color = 0xE0A030;
  Channel lockedPaused = channel(14, 1290, L"UR RST 599 5NN", 3);
  lockedPaused.reportHeard = true;
  Channel lockedDecoding = channel(15, 2105, L"DL1ABC DE OK2XX 599 TU", 4);
  lockedDecoding.spans = {{0, 6}, {10, 5}};
  lockedDecoding.recentCalls = L"OK2XX DL1ABC";
  lockedDecoding.verifiedCalls = L"OK2XX";
  lockedDecoding.reportHeard = true;
  return {acquiring, paused, decoding, lockedPaused, lockedDecoding};
}

}  // namespace

// Five channels, one in each state, on an audio band with a dial: a reviewer looks at these.
TEST_F(BandmapOverlay, ScreenshotsOfFiveChannelsInEveryState) {
  const CanvasColors canvas{0x102027, 0xE8EEF1, 0x3D8BFD};
  Scene scene;
  // The dial origin is 14 024 400 Hz, the view runs 7 Hz per row from 300 Hz, and the fifth
  // channel is selected.
  scene.layout.origin = 14'024'400;
  scene.layout.view.hzPerPixel = 7;
  scene.layout.view.startHz = 300;
  scene.channels = fiveChannels();
  scene.selected = 15;
  scene.colors = canvas;
  scene.options.show599 = true;
  scene.options.cwSegment = std::pair{100, 2600};
  scene.options.decodeRange = std::pair{300, 2400};
  display.configure(WaterfallSettings{});
  fillHistory(display, scene.channels, scene.band, scene.layout.origin);
  display.project(scene.layout.view, scene.band, height, scene.layout.origin);

  for (const auto mode : {BandmapLabelMode::RawText, BandmapLabelMode::VerifiedCalls}) {
    scene.options.mode = mode;
    CairoImage image(width, height, canvas.background);
    // The history is painted under the overlay, so the screenshots show the labels over a
    // waterfall.
    paintHistory(image, display, scene.layout);
    display.paintOverlay(image.cr(), scene.layout, scene.band, scene.channels, scene.selected, true,
                         scene.options, canvas);
    const std::string name = mode == BandmapLabelMode::RawText ? "overlay_five_channels_raw_text"
                                                               : "overlay_five_channels_verified";
    image.writePng(name);
    // Every channel has its dot in its state colour.
    for (const Channel& c : scene.channels) {
      // These are the same state colours as in DotsTakeTheirStateColour, with other states on the
      // state 1 colour, made readable on this background.
      const std::uint32_t expected = readableAccent(c.state == 0   ? 0x9A6400u
                                                    : c.state == 2 ? 0x008365u
                                                    : c.state == 3 ? 0x77549Eu
                                                    : c.state == 4 ? 0x2869B1u
                                                                   : 0x677783u,
                                                    canvas, 3.0);
      EXPECT_EQ(image.rgb(scene.layout.labelsLeft + 12, scene.layout.view.yAt(c.frequency)),
                expected)
          << c.id;
    }
  }
}

}  // namespace kestrune
