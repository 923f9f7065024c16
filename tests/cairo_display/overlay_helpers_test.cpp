// The overlay's colour, text and caption helpers, and the pinned overlay font.
#include <gtest/gtest.h>

#include <string>

#include "cairo_display/band_scope.h"
#include "cairo_display/bandmap_overlay.h"
#include "cairo_image.h"

namespace kestrune {

TEST(OverlayColours, LuminanceFollowsWcag) {
  const struct {
    std::uint32_t color;
    double luminance;
  } cases[] = {{0x000000, 0.0},    {0xFFFFFF, 1.0},    {0x808080, 0.2158605}, {0xFF0000, 0.2126},
               {0x00FF00, 0.7152}, {0x0000FF, 0.0722}, {0x0A0A0A, 0.0030353}};
  for (const auto& c : cases) EXPECT_NEAR(luminance(c.color), c.luminance, 1e-6) << c.color;
}

// A colour is kept when its contrast with the background meets the threshold. Otherwise its
// channel-wise mean with the foreground is tried, rounded down, and the foreground itself is the
// last resort. Example: 0x20 with 0xFF gives 287 / 2 = 143 = 0x8F. On white, the mean of yellow
// with black, 0x7F7F00, passes 3.0 but not 4.5.
TEST(OverlayColours, ReadableAccentKeepsFitsAndFallsBack) {
  const CanvasColors dark{0x000000, 0xFFFFFF, 0x3399FF};
  const CanvasColors light{0xFFFFFF, 0x000000, 0x3399FF};
  const struct {
    const char* label;
    std::uint32_t color;
    CanvasColors colors;
    double contrast;
    std::uint32_t expected;
  } cases[] = {
      {"enough contrast on dark", 0x53B88D, dark, 3.0, 0x53B88D},
      {"enough contrast on light", 0x13605B, light, 4.5, 0x13605B},
      {"too dark on dark: mean with white", 0x202020, dark, 3.0, 0x8F8F8F},
      {"yellow on white: mean with black fits marks", 0xFFFF00, light, 3.0, 0x7F7F00},
      {"yellow on white: text needs the foreground", 0xFFFF00, light, 4.5, 0x000000},
      {"background colour itself: the grey mean", 0xFFFFFF, light, 3.0, 0x7F7F7F},
      {"background colour for text: the foreground", 0xFFFFFF, light, 4.5, 0x000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readableAccent(c.color, c.colors, c.contrast), c.expected) << c.label;
  }
}

// Each wide character is cut to its low byte and encoded as that Latin-1 code point. Bytes below
// 0x80 take one UTF-8 byte and the rest take two, so 0x1FF becomes 0xFF, written as C3 BF.
TEST(OverlayText, DecodedUtf8WritesEachCharacterAsLatin1) {
  const struct {
    std::wstring text;
    std::string utf8;
  } cases[] = {{L"CQ DE DL1ABC", "CQ DE DL1ABC"},
               {L"", ""},
               {std::wstring(1, wchar_t{0xE9}), "\xC3\xA9"},
               {std::wstring(1, wchar_t{0x7F}), "\x7F"},
               {std::wstring(1, wchar_t{0x80}), "\xC2\x80"},
               {std::wstring(1, wchar_t{0x1FF}), "\xC3\xBF"}};
  for (const auto& c : cases) EXPECT_EQ(decodedUtf8(c.text), c.utf8);
}

// Only states 0..4 have names, and any other value, negative ones included, reads "Unknown". The
// middle dot is written as UTF-8 C2 B7.
TEST(OverlayText, StateNamesAndCaptions) {
  const struct {
    keyloom_state state;
    std::string name;
  } states[] = {{0, "Acquiring"},
                {1, "Paused"},
                {2, "Decoding"},
                {3, "Locked \xC2\xB7 paused"},
                {4, "Locked \xC2\xB7 decoding"},
                {5, "Unknown"},
                {-1, "Unknown"}};
  for (const auto& s : states) EXPECT_EQ(channelStateName(s.state), s.name);

  Channel channel;
  channel.text = L"CQ CQ DE G4XYZ";
  channel.recentCalls = L"G4XYZ DL1ABC";
  channel.verifiedCalls = L"G4XYZ";
  EXPECT_EQ(bandmapCaption(channel, BandmapLabelMode::RawText), L"CQ CQ DE G4XYZ");
  EXPECT_EQ(bandmapCaption(channel, BandmapLabelMode::AllCalls), L"G4XYZ DL1ABC");
  EXPECT_EQ(bandmapCaption(channel, BandmapLabelMode::VerifiedCalls), L"G4XYZ");
  channel.verifiedCalls.clear();
  channel.qrl = L"QRL?";
  // VerifiedCalls falls back to the QRL text when no verified call is held, while AllCalls keeps
  // showing recent calls.
  EXPECT_EQ(bandmapCaption(channel, BandmapLabelMode::VerifiedCalls), L"QRL?");
  EXPECT_EQ(bandmapCaption(channel, BandmapLabelMode::AllCalls), L"G4XYZ DL1ABC");
}

// The plus sign is added only to positive values, so 0 never gets it. INT_MAX formats without
// overflow.
TEST(OverlayText, FrequencyTexts) {
  const struct {
    int hz;
    bool plus;
    std::string text;
  } cases[] = {{500, false, "500"},
               {500, true, "+500"},
               {0, true, "0"},
               {0, false, "0"},
               {-500, true, "-500"},
               {-24000, false, "-24000"},
               {2147483647, true, "+2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(frequency(c.hz, c.plus), c.text);
}

// The overlay font resolves to Liberation Mono, whose hinted advance at size 11 is 7 units.
class FitCaption : public ::testing::Test {
 protected:
  // The font is selected before the size so every test measures with the same pinned face at size
  // 11.
  void SetUp() override {
    selectWaterfallFont(image.cr());
    cairo_set_font_size(image.cr(), 11);
  }
  // The 10 by 10 image exists only to provide a context; nothing is drawn on it.
  CairoImage image{10, 10};
};

// ASSERT stops the fixture's test when the font is missing, rather than letting width checks fail
// misleadingly.
TEST_F(FitCaption, UsesThePinnedFont) {
  ASSERT_EQ(selectedFontFamily(image.cr()), "Liberation Mono")
      << "install fonts-liberation (scripts/install-deps)";
  cairo_text_extents_t extents;
  cairo_text_extents(image.cr(), "MMMMMMMMMM", &extents);
  // Ten characters advancing 70 units means 7 per character, as a monospaced face gives.
  EXPECT_EQ(extents.x_advance, 70.0);
}

// With 7 units per character, 77 fits all 11 characters, 76 fits 10, and 35 fits 5, taken from the
// head or, with keepEnd, the tail. Any width under 7 shows nothing.
TEST_F(FitCaption, KeepsTheLongestFittingHeadOrTail) {
  const std::wstring fortyFive = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi";
  const struct {
    const char* label;
    std::wstring text;
    int width;
    bool keepEnd;
    std::wstring shown;
  } cases[] = {
      {"fits exactly", L"HELLO WORLD", 77, false, L"HELLO WORLD"},
      {"one unit short", L"HELLO WORLD", 76, false, L"HELLO WORL"},
      {"head", L"HELLO WORLD", 35, false, L"HELLO"},
      {"tail", L"HELLO WORLD", 35, true, L"WORLD"},
      {"one character fits", L"HELLO", 7, false, L"H"},
      {"no character fits", L"HELLO", 6, false, L""},
      {"single character too wide", L"H", 6, false, L""},
      {"zero width", L"HELLO", 0, false, L""},
      {"negative width", L"HELLO", -5, true, L""},
      {"empty text", L"", 100, false, L""},
      {"raw text keeps its last 40 characters", fortyFive, 1000, true, fortyFive.substr(5)},
      {"other captions are not limited", fortyFive, 1000, false, fortyFive},
      {"raw text narrower than 40", fortyFive, 70, true, L"Zabcdefghi"},
  };
  for (const auto& c : cases) {
    const std::wstring_view shown = fitCaption(image.cr(), c.text, c.width, c.keepEnd);
    EXPECT_EQ(shown, c.shown) << c.label;
    // The returned view must lie inside c.text's own buffer.
    if (!shown.empty()) {
      // A view into the text itself, not a copy.
      EXPECT_GE(shown.data(), c.text.data());
      EXPECT_LE(shown.data() + shown.size(), c.text.data() + c.text.size());
    }
  }
}

}  // namespace kestrune
