// The main loop's time rules and decisions, on an explicit clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "wx_main/main_loop_rules.h"

namespace kestrune {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The start time sits two hours past the clock's zero, so times before it can be formed without
// going below zero.
const SteadyTime start = SteadyTime{} + std::chrono::hours(2);

// Builds a presence row with only the call and the time it was last heard.
CallsignPresence row(const wchar_t* call, SteadyTime lastHeard) {
  CallsignPresence presence;
  presence.call = call;
  presence.lastHeard = lastHeard;
  return presence;
}

// With a 60 s hold, rows heard exactly 60 s or 61 s ago are removed, while one heard 1 ns later
// stays: a row expires once now minus lastHeard reaches the hold. The function returns true only
// when something was removed, and false for an empty list.
TEST(MainLoopRules, CallsignRowsExpireExactlyAtTheHoldTime) {
  std::vector<CallsignPresence> rows{row(L"Q1AB", start - seconds(60)),
                                     row(L"Q2CD", start - seconds(60) + nanoseconds(1)),
                                     row(L"Q3EF", start - seconds(61)),
                                     row(L"Q4GH", start)};
  EXPECT_TRUE(expirePresence(rows, start, 60));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].call, L"Q2CD") << "the others keep their order";
  EXPECT_EQ(rows[1].call, L"Q4GH");
  EXPECT_FALSE(expirePresence(rows, start, 60)) << "nothing more is due";
  std::vector<CallsignPresence> none;
  EXPECT_FALSE(expirePresence(none, start, 1));
}

// The separate spot connection is wanted only when spots are on, the receiver's connection is not
// used for them, and the receiver is running.
TEST(MainLoopRules, TciSpotConnectionIsWantedOnlyForItsOwnConnectionWhileRunning) {
  struct Case {
    bool tciSpots;
    bool useReceiver;
    bool running;
    bool wanted;
  } cases[] = {
      {true, false, true, true},   {true, false, false, false}, {true, true, true, false},
      {false, false, true, false},
  };
  for (const Case& c : cases) {
    NetworkSettings network;
    network.tciSpots = c.tciSpots;
    network.tciSpotUseReceiver = c.useReceiver;
    EXPECT_EQ(tciSpotWanted(network, c.running), c.wanted)
        << c.tciSpots << c.useReceiver << c.running;
  }
}

TEST(MainLoopRules, FailedTciSpotConnectionIsRetriedAfterFiveSeconds) {
  // The detail's line break becomes a space, and the detail replaces %s in the template.
  EXPECT_EQ(tciSpotRetryAt(start), start + seconds(5));
  EXPECT_EQ(tciSpotErrorText(L"TCI spots: %s", L"TCI could not connect.\nIs it running?"),
            L"TCI spots: TCI could not connect. Is it running?");
  EXPECT_EQ(tciSpotErrorText(L"TCI-Spots (%s)", L"Refused."), L"TCI-Spots (Refused.)");
}

// In the "old generation" cases the first two flag values differ (2 against 3). Their results are
// never adopted and raise no report, and they keep any earlier CAT error and its 5 s retry.
// Otherwise the next read is due 1 s after a success and 5 s after a failure, and only the plain
// failing read raises a box.
TEST(MainLoopRules, CatResultsAreAdoptedOnlyForTheCurrentRadioSettings) {
  struct Case {
    const char* label;
    bool failed;
    CatRequestFlags flags;
    bool catErrorBefore;
    bool adopt;
    bool catError;
    bool box;
    bool statusText;
    seconds nextRead;
  } cases[] = {
      {"read succeeds", false, {3, 3, false, false}, true, true, false, false, true, seconds(1)},
      {"quiet read succeeds", false, {3, 3, true, true}, false, true, false, false, false,
       seconds(1)},
      {"read fails", true, {3, 3, false, false}, false, true, true, true, true, seconds(5)},
      {"silent read fails", true, {3, 3, false, true}, false, true, true, false, true,
       seconds(5)},
      {"quiet read fails", true, {3, 3, true, true}, false, true, true, false, false, seconds(5)},
      {"old generation succeeds", false, {2, 3, false, false}, false, false, false, false, false,
       seconds(1)},
      {"old generation fails", true, {2, 3, false, false}, false, false, false, false, false,
       seconds(1)},
      {"old generation after an error", false, {2, 3, false, false}, true, false, true, false,
       false, seconds(5)},
  };
  for (const Case& c : cases) {
    const CatOutcome outcome = catOutcome(c.failed, c.flags, c.catErrorBefore, start);
    EXPECT_EQ(outcome.adopt, c.adopt) << c.label;
    EXPECT_EQ(outcome.catError, c.catError) << c.label;
    EXPECT_EQ(outcome.reportBox, c.box) << c.label;
    EXPECT_EQ(outcome.reportStatus, c.statusText) << c.label;
    EXPECT_EQ(outcome.nextDialRead, start + c.nextRead) << c.label << ": the next read is due";
  }
}

TEST(MainLoopRules, DialIsReadOnlyWhereTheOriginIsNeeded) {
  struct Case {
    const char* label;
    ReceiverMode mode;
    bool vfoFollow;
    bool telnet;
    void (*adjust)(AppSettings&);
    bool wanted;
  } cases[] = {
      {"audio, nothing needs the dial", ReceiverMode::Audio, false, false, [](AppSettings&) {},
       false},
      {"audio with the telnet server", ReceiverMode::Audio, false, true, [](AppSettings&) {},
       true},
      {"audio with the N1MM spectrum", ReceiverMode::Audio, false, false,
       [](AppSettings& s) { s.network.spectrum = true; }, true},
      {"audio with CW-only decoding", ReceiverMode::Audio, false, false,
       [](AppSettings& s) { s.misc.cwOnly = true; }, true},
      {"audio with separate TCI spots", ReceiverMode::Audio, false, false,
       [](AppSettings& s) {
         s.network.tciSpots = true;
         s.network.tciSpotUseReceiver = false;
       },
       true},
      {"audio with TCI spots over the receiver", ReceiverMode::Audio, false, false,
       [](AppSettings& s) { s.network.tciSpots = true; }, false},
      {"I/Q without an LO", ReceiverMode::SdrIq, false, false, [](AppSettings&) {}, true},
      {"I/Q with an LO", ReceiverMode::SdrIq, false, false,
       [](AppSettings& s) { s.centerHz = 7'030'000; }, false},
      {"SDR Console", ReceiverMode::SdrConsole, false, true, [](AppSettings&) {}, false},
      {"Follow VFO with SDR Console", ReceiverMode::SdrConsole, true, false, [](AppSettings&) {},
       true},
      {"Follow VFO with TCI", ReceiverMode::TciIq, true, false, [](AppSettings&) {}, false},
  };
  // Each case starts from default settings, and only its adjust function changes them.
  for (const Case& c : cases) {
    AppSettings settings;
    settings.mode = c.mode;
    c.adjust(settings);
    EXPECT_EQ(dialWanted(settings, c.vfoFollow, c.telnet), c.wanted) << c.label;
  }
}

// In the first case point i is at 10 * i Hz: point 35 (350 Hz) is kept, 84 (840 Hz) is kept and 85
// (850 Hz) is zeroed, so the filter's range is closed at the low edge and open at the high one.
TEST(MainLoopRules, BandScopePointsOutsideTheAudioFilterAreZeroed) {
  struct Case {
    const char* label;
    ReceiverBand coverage;
    ReceiverBand filter;
    std::size_t firstKept;
    std::size_t lastKept;
  };
  const Case cases[] = {
      // 512 points from the low to the high edge, 10 Hz apart: the filter's low edge is kept,
      // its high edge is not.
      {"points on the edges", {0, 5110, 500}, {350, 850, 500}, 35, 84},
      // 100 + i * 2900 / 511 Hz: 44 is at 348.2 Hz, 132 at 849.0 Hz, 133 at 854.7 Hz.
      {"the audio band", {100, 3000, 500}, {350, 850, 500}, 45, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopeRow row;
    row.fill(0.5f);
    zeroOutsideFilter(row, c.coverage, c.filter);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const bool kept = i >= c.firstKept && i <= c.lastKept;
      EXPECT_EQ(row[i], kept ? 0.5f : 0.0f) << "point " << i;
    }
  }
}

TEST(MainLoopRules, QueuedQsyIsSentOnlyWhenItStillHolds) {
  // The first two arguments must be equal. The frequency must be from 1 Hz up to highestTuneHz
  // inclusive, the mode must not be TciAudio, and the backend must be neither N1mmUdp nor None.
  EXPECT_TRUE(qsySendable(1, 1, ReceiverMode::Audio, 14'025'000, RadioBackend::Rigctld));
  EXPECT_TRUE(qsySendable(1, 1, ReceiverMode::SdrIq, highestTuneHz, RadioBackend::Flrig));
  EXPECT_FALSE(qsySendable(1, 2, ReceiverMode::Audio, 14'025'000, RadioBackend::Rigctld))
      << "the CAT settings changed";
  EXPECT_FALSE(qsySendable(1, 1, ReceiverMode::TciAudio, 14'025'000, RadioBackend::Rigctld));
  EXPECT_FALSE(qsySendable(1, 1, ReceiverMode::Audio, 0, RadioBackend::Rigctld));
  EXPECT_FALSE(qsySendable(1, 1, ReceiverMode::Audio, highestTuneHz + 1, RadioBackend::Rigctld));
  EXPECT_FALSE(qsySendable(1, 1, ReceiverMode::Audio, 14'025'000, RadioBackend::N1mmUdp));
  EXPECT_FALSE(qsySendable(1, 1, ReceiverMode::Audio, 14'025'000, RadioBackend::None));
}

// A box raised by a pass waits until the pass is done, so that a tick running inside the box's
// event loop sees the state the pass left, and raises nothing twice.
TEST(MainLoopRules, BoxesOfAPassAreShownAfterItsStateIsUpdated) {
  DeferredReports reports;
  bool receiverRunning = true;
  int boxesShown = 0;
  // The lambda takes itself as a parameter so that it can recurse, standing in for a tick that
  // runs inside the box's loop.
  const auto pass = [&](auto&& self, int depth) -> void {
    if (receiverRunning) {
      receiverRunning = false;  // the failure stops the receiver first
      reports.add(L"TCI receiver", L"TCI could not read.");
    }
    // take() empties the queue, so the nested pass finds nothing to show and the count stays at
    // one.
    for (const auto& report : reports.take()) {
      ++boxesShown;
      EXPECT_FALSE(receiverRunning) << "the box is shown on updated state";
      EXPECT_EQ(report.title, L"TCI receiver");
      if (depth == 0) self(self, 1);  // a tick that runs while the box is open
    }
  };
  pass(pass, 0);
  EXPECT_EQ(boxesShown, 1);
  // The queue is left empty once the pass is done.
  EXPECT_TRUE(reports.take().empty());
}

}  // namespace
}  // namespace kestrune
