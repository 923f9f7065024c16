// Which signal the waterfall's overlay rings and marks, read from the screen of the real window:
// the live selection, a frequency pin's locked channel, and never a channel that only reuses the
// id of an ended selection after the receiver was stopped and started again. The receiver
// captures a private PulseAudio daemon's silent null sink; the test supplies the channels.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "canvas_window.h"
#include "main_window_fixture.h"
#include "sound_window_fixture.h"
#include "test_process.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

// A pixel differs from the label column's background when its channels differ by this much in
// sum: the marks are contrast-fitted against that background.
constexpr int inkDistance = 90;
// The ring is stroked at radius 6 around the dot, one unit wide; pixels whose centres lie in this
// band are covered almost whole. The dot itself has radius 4.
constexpr double ringInner = 5.6;
constexpr double ringOuter = 6.4;

Channel station(std::uint64_t id, int frequency, const std::wstring& text) {
  Channel channel;
  channel.id = id;
  channel.frequency = frequency;
  channel.wpm = 26;
  channel.state = KL_STATE_DECODING;
  channel.text = text;
  return channel;
}

bool ink(const wxImage& shot, int x, int y, const wxColour& background) {
  return std::abs(shot.GetRed(x, y) - background.Red()) +
             std::abs(shot.GetGreen(x, y) - background.Green()) +
             std::abs(shot.GetBlue(x, y) - background.Blue()) >
         inkDistance;
}

// What the overlay shows at one frequency.
struct Marks {
  bool dot = false;     // the signal's dot
  bool ring = false;    // the ring around it
  bool marker = false;  // the line across the ruler
};

Marks marksAt(MainWindow& window, int hz, const std::string& name) {
  const wxImage shot(wxString::FromUTF8(saveScreenshot(window, name).string()));
  const BandmapLayout& layout = window.layout;
  const wxPoint origin = window.canvas->ClientToScreen(wxPoint(0, 0)) - window.GetScreenPosition();
  const int cx = origin.x + layout.labelsLeft + 12;
  const int cy = origin.y + layout.view.yAt(hz);
  const wxColour background(shot.GetRed(origin.x + layout.labelsRight - 5, cy),
                            shot.GetGreen(origin.x + layout.labelsRight - 5, cy),
                            shot.GetBlue(origin.x + layout.labelsRight - 5, cy));
  Marks marks;
  marks.dot = ink(shot, cx, cy, background);
  // The left half of the ring: leader lines and captions lie to its right.
  int ringPixels = 0;
  int ringInk = 0;
  for (int y = cy - 7; y <= cy + 7; ++y) {
    for (int x = cx - 7; x < cx; ++x) {
      const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (distance < ringInner || distance > ringOuter) continue;
      ++ringPixels;
      if (ink(shot, x, y, background)) ++ringInk;
    }
  }
  marks.ring = ringInk * 2 > ringPixels;
  int rulerPixels = 0;
  int rulerInk = 0;
  for (int x = origin.x + layout.historyRight + 1; x < origin.x + layout.labelsLeft - 1; ++x) {
    ++rulerPixels;
    if (ink(shot, x, cy, background)) ++rulerInk;
  }
  marks.marker = rulerInk * 10 >= rulerPixels * 9;
  return marks;
}

// Takes screenshots until `ready` holds for what the overlay shows at `hz`; returns the marks.
Marks awaitMarks(MainWindow& window, int hz, const std::string& name,
                 const std::function<bool(const Marks&)>& ready) {
  Marks marks;
  pumpUntil([&] {
    marks = marksAt(window, hz, name);
    return ready(marks);
  });
  return marks;
}

// The pointer rests outside the window, where no tool tip comes up over the overlay.
void movePointerAway() {
  TestProcess xdotool({"xdotool", "mousemove", "1590", "990"}, "/dev/null");
  xdotool.waitForExit(std::chrono::seconds(10));
}

using OverlayHighlight = SoundWindowTest;

TEST_F(OverlayHighlight, RingsTheLiveSelectionOrThePinsChannelButNoReusedId) {
  const OpenWindow& window = *opened;
  window->timer.Stop();  // the test supplies the channels
  window.command(CommandId::StartStop);
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
  ASSERT_TRUE(window->running());
  ASSERT_TRUE(pumpUntil([&] {
    return window->canvas->IsShownOnScreen() &&
           window->layout.labelsLeft + 40 < window->layout.labelsRight &&
           window->layout.view.yAt(1700) > window->layout.view.top &&
           window->layout.view.yAt(500) < window->layout.view.bottom;
  }));
  movePointerAway();

  // Ids the receiver's own decoder does not hand out in this test.
  window->updateChannels({station(101, 700, L"CQ DE Q1AB "), station(102, 1300, L"TEST DE Q2CD ")});
  window->select(101, false);
  Marks a = awaitMarks(*window, 700, "overlay_selected", [](const Marks& m) { return m.ring; });
  EXPECT_TRUE(a.dot && a.ring && a.marker) << "the live selection is ringed and marked";
  EXPECT_FALSE(marksAt(*window, 1300, "overlay_selected").ring);

  // A Shift-click pins the other station's frequency. The decoder locks a channel of its own
  // there, which the list does not hold yet.
  const wxPoint pinAt = window->canvas->ClientToScreen(
      wxPoint((window->layout.historyLeft + window->layout.historyRight) / 2,
              window->layout.view.yAt(1300)));
  ASSERT_TRUE(pointerClick(pinAt, ClickKeys::Shift));
  ASSERT_TRUE(pumpUntil([&] { return window->pin.has_value(); }));
  movePointerAway();
  const Marks b =
      awaitMarks(*window, 1300, "overlay_pinned", [](const Marks& m) { return m.marker; });
  a = marksAt(*window, 700, "overlay_pinned");
  EXPECT_TRUE(a.dot);
  EXPECT_FALSE(a.ring) << "the ring left the station selected before";
  EXPECT_FALSE(a.marker);
  EXPECT_FALSE(b.ring) << "the channel locked for the pin is not in the list yet";

  // The decoder's next list holds the channel it locked for the pin.
  const std::uint64_t locked = window->pin->decoderId;
  ASSERT_NE(locked, 0u);
  Channel lockedStation = station(locked, 1300, L"TEST DE Q2CD ");
  lockedStation.state = KL_STATE_LOCKED_DECODING;
  window->updateChannels({station(101, 700, L"CQ DE Q1AB "), lockedStation});
  ASSERT_EQ(window->pin->decoderId, locked);
  EXPECT_TRUE(
      awaitMarks(*window, 1300, "overlay_pin_locked", [](const Marks& m) { return m.ring; }).ring)
      << "the pin's channel is ringed";
  EXPECT_FALSE(marksAt(*window, 700, "overlay_pin_locked").ring);

  // Selected again, then the receiver is stopped and started: its new decoder numbers a
  // different station with the old id.
  window->select(0, false);
  window->updateChannels({station(101, 700, L"CQ DE Q1AB "), station(102, 1300, L"TEST DE Q2CD ")});
  window->select(101, false);
  ASSERT_TRUE(window->selectionLive);
  window.command(CommandId::StartStop);
  window.command(CommandId::StartStop);
  ASSERT_TRUE(window->running());
  window->updateChannels({station(101, 1100, L"CQ DE Q3EF ")});
  const Marks reused =
      awaitMarks(*window, 1100, "overlay_reused_id", [](const Marks& m) { return m.dot; });
  EXPECT_TRUE(reused.dot);
  EXPECT_FALSE(reused.ring) << "an ended selection rings nothing";
  EXPECT_FALSE(reused.marker) << "an ended selection marks nothing";
  EXPECT_TRUE(window->transcriptHeader->GetLabel().EndsWith("Status: Signal ended"))
      << window->transcriptHeader->GetLabel();
}

}  // namespace
}  // namespace kestrune::test
