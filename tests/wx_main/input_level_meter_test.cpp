/*
 * Tests the input level meter at two levels. meterLayout turns text and client sizes plus a level
 * in dBFS into the bar's zones and the badge and text positions, checked against worked pixel
 * numbers. The InputLevelMeter widget sits in a status bar frame. Its screenshots are read back
 * pixel by pixel, its paint events are counted to show that follow repaints only on a visible
 * change, and its tooltip, font and background style are checked.
 */
#include "wx_main/input_level_meter.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "gui_test.h"
#include "status_bar_frame.h"

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

// A paint asked for comes on the toolkit's next frame, in real time: a repaint that should not
// happen is looked for this long.
constexpr auto paintWait = std::chrono::milliseconds(300);

// Pumps until `paints` has not grown for a while; false when it keeps growing for 10 s.
bool paintsSettled(const int& paints) {
  // Each round waits up to 200 ms for the count to grow; a round with no growth means settled. The
  // count is taken by reference so the paint handler's increments during pumping are seen.
  constexpr auto quiet = std::chrono::milliseconds(200);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    const int seen = paints;
    if (!kestrune::test::pumpUntil([&] { return paints > seen; }, quiet)) return true;
  }
  return false;
}

// A 22-pixel-high client with a 30-pixel input label and a 26-pixel CLIP label, both 15 high.
MeterMetrics metrics(int width) {
  MeterMetrics m;
  m.client = wxSize(width, 22);
  m.inputText = wxSize(30, 15);
  m.clipText = wxSize(26, 15);
  return m;
}

// Bar of a 148-pixel meter: x0 = 30 + 10 = 40, x1 = 148 - 26 - 15 = 107, L = 67.
TEST(MeterLayout, ZonesFollowTheLevel) {
  struct Case {
    float level;
    int green, yellowFrom, yellowTo, redFrom, redTo;  // lengths from x0; equal ends: no zone
  };
  // 0.8 × 67 = 53.6 rounds to 54; 0.95 × 67 = 63.65 rounds to 64.
  constexpr int p80 = 54;  // 80 % of the bar, to the nearest pixel
  constexpr int p95 = 64;  // 95 %
  // Green grows linearly from -60 to 0 dBFS over the bar, rounded. For -30: 30/60 × 67 = 33.5
  // gives 34; for -59.5: 0.56 gives 1. For -6: 54/60 × 67 = 60.3 ends yellow at 60. Anything at or
  // above 0 fills to 67.
  const Case cases[]{
      {-90.0f, 0, 0, 0, 0, 0},      {-60.0f, 0, 0, 0, 0, 0},        {-59.5f, 1, 0, 0, 0, 0},
      {-30.0f, 34, 0, 0, 0, 0},     {-12.0f, p80, 0, 0, 0, 0},      {-6.0f, p80, p80, 60, 0, 0},
      {-3.0f, p80, p80, p95, 0, 0}, {0.0f, p80, p80, p95, p95, 67}, {6.0f, p80, p80, p95, p95, 67},
  };
  for (const auto& c : cases) {
    const MeterLayout layout = meterLayout(metrics(148), c.level);
    ASSERT_TRUE(layout.drawBar);
    EXPECT_EQ(layout.track, wxRect(40, 7, 67, 8)) << c.level;
    EXPECT_EQ(layout.green.width, c.green) << c.level;
    if (c.green > 0) {
      EXPECT_EQ(layout.green.x, 40) << c.level;
    }
    EXPECT_EQ(layout.yellow.IsEmpty(), c.yellowFrom == c.yellowTo) << c.level;
    if (!layout.yellow.IsEmpty()) {
      EXPECT_EQ(layout.yellow.x, 40 + c.yellowFrom) << c.level;
      // GetRight is the last pixel inside, so +1 gives the end, compared against x0 plus the end
      // length.
      EXPECT_EQ(layout.yellow.GetRight() + 1, 40 + c.yellowTo) << c.level;
    }
    EXPECT_EQ(layout.red.IsEmpty(), c.redFrom == c.redTo) << c.level;
    if (!layout.red.IsEmpty()) {
      EXPECT_EQ(layout.red.x, 40 + c.redFrom) << c.level;
      EXPECT_EQ(layout.red.GetRight() + 1, 40 + c.redTo) << c.level;
    }
    EXPECT_EQ(layout.inputText, wxPoint(5, 3));
    // The badge starts 5 pixels past the bar's end at 107 and is 5 wider than the 26-pixel CLIP
    // text, which sits 2 pixels inside it.
    EXPECT_EQ(layout.clipBadge, wxRect(112, 3, 31, 15));
    EXPECT_EQ(layout.clipText, wxPoint(114, 3));
  }
}

TEST(MeterLayout, TooSmallShowsBackgroundOnly) {
  // With width 82, x1 = 41 and the bar is one pixel long.
  EXPECT_FALSE(meterLayout(metrics(81), 0.0f).drawBar);  // x1 = 81 - 41 = 40 = x0
  EXPECT_TRUE(meterLayout(metrics(82), 0.0f).drawBar);
  auto flat = metrics(148);
  flat.client.y = 6;  // H - b = -2
  EXPECT_FALSE(meterLayout(flat, 0.0f).drawBar);
  flat.client.y = 7;
  EXPECT_TRUE(meterLayout(flat, 0.0f).drawBar);
}

// Packs a pixel as 0xRRGGBB so it compares directly with the meter's colour constants.
unsigned pixel(const wxImage& image, wxPoint at) {
  return (unsigned(image.GetRed(at.x, at.y)) << 16) | (unsigned(image.GetGreen(at.x, at.y)) << 8) |
         image.GetBlue(at.x, at.y);
}

// A point at a fraction along the bar (truncated) at its vertical middle. The fractions in the
// cases stay clear of zone edges, e.g. 0.78 and 0.82 around 80 %.
wxPoint along(const MeterLayout& layout, float fraction) {
  return wxPoint(layout.track.x + static_cast<int>(fraction * layout.track.width),
                 layout.track.y + layout.track.height / 2);
}

// The colours on screen at -60, -12, -3 and 0 dBFS, and the CLIP badge.
TEST(InputLevelMeter, PaintsZonesAndClipBadge) {
  StatusBarFrame window;
  InputLevelMeter& meter = *window.meter;
  const wxColour bg = window.bar->GetBackgroundColour();
  const wxColour fg = window.bar->GetForegroundColour();
  // The empty track is a 3:1 mix of the status bar's background and foreground, with integer
  // division per channel.
  const unsigned track = (unsigned((3 * bg.Red() + fg.Red()) / 4) << 16) |
                         (unsigned((3 * bg.Green() + fg.Green()) / 4) << 8) |
                         unsigned((3 * bg.Blue() + fg.Blue()) / 4);
  struct Case {
    float level;
    bool clip;
    const char* name;
    std::vector<std::pair<float, unsigned>> expected;  // colour at a fraction of the bar
  };
  const Case cases[]{
      {-60.0f, false, "minus60", {{0.02f, track}, {0.5f, track}, {0.98f, track}}},
      {-12.0f,
       false,
       "minus12",
       {{0.02f, meterGreen}, {0.78f, meterGreen}, {0.82f, track}, {0.98f, track}}},
      {-3.0f,
       false,
       "minus3",
       {{0.5f, meterGreen}, {0.82f, meterYellow}, {0.93f, meterYellow}, {0.97f, track}}},
      {0.0f,
       true,
       "zero_clip",
       {{0.5f, meterGreen}, {0.87f, meterYellow}, {0.97f, meterRed}, {0.995f, meterRed}}},
  };
  int paints = 0;
  meter.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
    ++paints;
    event.Skip();
  });
  for (const auto& c : cases) {
    // Level and clip are set directly. After the counted paint, events are pumped again so the
    // frame is finished before the screenshot.
    meter.level = c.level;
    meter.clip = c.clip;
    const int before = paints;
    meter.Refresh();
    ASSERT_TRUE(kestrune::test::pumpUntil([&] { return paints > before; }));
    kestrune::test::pumpEvents();
    const auto path = kestrune::test::saveScreenshot(meter, std::string("input_meter_") + c.name);
    const wxImage shot(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    // The meter's own current layout is used, so the sampled points match what was painted at the
    // real size.
    const MeterLayout layout = meter.currentLayout();
    ASSERT_TRUE(layout.drawBar);

    for (const auto& [fraction, colour] : c.expected)
      EXPECT_EQ(pixel(shot, along(layout, fraction)), colour)
          << c.name << " at " << fraction << std::hex << " got "
          << pixel(shot, along(layout, fraction));
    // One pixel in from the badge corner, to avoid its edge. Without clip that spot shows the
    // plain background.
    const wxPoint badgeCorner(layout.clipBadge.x + 1, layout.clipBadge.y + 1);
    const unsigned background =
        (unsigned(bg.Red()) << 16) | (unsigned(bg.Green()) << 8) | bg.Blue();
    EXPECT_EQ(pixel(shot, badgeCorner), c.clip ? meterClip : background) << c.name;
  }
  // The whole status bar with the meter in it, for review.
  kestrune::test::saveScreenshot(*window.bar, "input_meter_status_bar");
}

TEST(InputLevelMeter, FollowRepaintsOnlyOnChange) {
  StatusBarFrame window;
  InputLevelMeter& meter = *window.meter;
  int paints = 0;
  meter.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
    ++paints;
    event.Skip();
  });
  // The paints of showing the meter are over before its own repaints are counted.
  ASSERT_TRUE(paintsSettled(paints));
  paints = 0;
  const auto start = Clock::now();
  // Setting lastTime makes the first follow see exactly 15 ms elapse.
  meter.lastTime = start;
  // A peak of 32768 reads as 0 dBFS and starts a clip hold lasting 1 s past the sample's time: 15
  // + 1000 = 1015 ms.
  meter.follow({true, 32768, true}, start + std::chrono::milliseconds(15));
  EXPECT_FLOAT_EQ(meter.level, 0.0f);
  EXPECT_TRUE(meter.clip);
  EXPECT_EQ(meter.clipUntil, start + std::chrono::milliseconds(1015));
  ASSERT_TRUE(kestrune::test::pumpUntil([&] { return paints > 0; }));
  paints = 0;
  // The same level with clip still held changes nothing visible, so no repaint may come within
  // paintWait.
  meter.follow({true, 32768, false}, start + std::chrono::milliseconds(30));
  EXPECT_FALSE(kestrune::test::pumpUntil([&] { return paints > 0; }, paintWait))
      << "repainted without a change";
  // A sample whose first field is false drops the level to -60 and clears clip, even though the
  // hold until 1015 ms has not run out.
  meter.follow({false, 0, false}, start + std::chrono::milliseconds(45));
  EXPECT_FLOAT_EQ(meter.level, -60.0f);
  EXPECT_FALSE(meter.clip);
  EXPECT_TRUE(kestrune::test::pumpUntil([&] { return paints > 0; }));
}

TEST(InputLevelMeter, TooltipCursorAndFont) {
  StatusBarFrame window;
  InputLevelMeter& meter = *window.meter;
  ASSERT_NE(meter.GetToolTip(), nullptr);
  EXPECT_TRUE(meter.GetToolTipText().StartsWith("Peak input level in dBFS."));
  EXPECT_EQ(meter.GetFont(), window.bar->GetFont());
  EXPECT_EQ(meter.GetBackgroundStyle(), wxBG_STYLE_PAINT);
  // The meter sets lastTime when it is built, so it is no longer the clock's zero.
  EXPECT_GT(meter.lastTime.time_since_epoch().count(), 0);
}

}  // namespace
}  // namespace kestrune
