// The main loop's time rules and decisions, on an explicit clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "main_logic/main_loop.h"

namespace kestrune {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;

const SteadyTime start = SteadyTime{} + std::chrono::hours(2);

CallsignPresence row(const wchar_t* call, SteadyTime lastHeard) {
  CallsignPresence presence;
  presence.call = call;
  presence.lastHeard = lastHeard;
  return presence;
}

TEST(MainLoopRules, CallsignRowsExpireExactlyAtTheHoldTime) {
  // With a 60 s hold, a row exactly 60 s old expires while one a nanosecond younger stays, so a
  // row expires once its age reaches the hold.
  std::vector<CallsignPresence> rows{row(L"Q1AB", start - seconds(60)),
                                     row(L"Q2CD", start - seconds(60) + nanoseconds(1)),
                                     row(L"Q3EF", start - seconds(61)), row(L"Q4GH", start)};
  // The result is true only when a row was removed; a second pass or an empty list gives false.
  EXPECT_TRUE(expirePresence(rows, start, 60));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].call, L"Q2CD") << "the others keep their order";
  EXPECT_EQ(rows[1].call, L"Q4GH");
  EXPECT_FALSE(expirePresence(rows, start, 60)) << "nothing more is due";
  std::vector<CallsignPresence> none;
  EXPECT_FALSE(expirePresence(none, start, 1));
}

// The separate spot connection is wanted only with spots on, not sharing the receiver's
// connection, and with the receiver running.
TEST(MainLoopRules, TciSpotConnectionIsWantedOnlyForItsOwnConnectionWhileRunning) {
  struct Case {
    bool tciSpots;
    bool useReceiver;
    bool running;
    bool wanted;
  } cases[] = {
      {true, false, true, true},
      {true, false, false, false},
      {true, true, true, false},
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
  EXPECT_EQ(tciSpotRetryAt(start), start + seconds(5));
  // The error's line break becomes a space, and the text fills the %s of the given template.
  EXPECT_EQ(tciSpotErrorText(L"TCI spots: %s", L"TCI could not connect.\nIs it running?"),
            L"TCI spots: TCI could not connect. Is it running?");
  EXPECT_EQ(tciSpotErrorText(L"TCI-Spots (%s)", L"Refused."), L"TCI-Spots (Refused.)");
}

// Flags whose first two numbers differ are the old-generation cases. Such a result is never
// adopted, the CAT error keeps its earlier state, and the next read waits 5 s only if that state
// was an error. A current result is adopted; a failure sets the CAT error, waits 5 s, and asks for
// a box only when both booleans are false.
TEST(MainLoopRules, CatResultsAreAdoptedOnlyForTheCurrentRadioSettings) {
  struct Case {
    const char* label;
    bool failed;
    CatRequestFlags flags;
    bool catErrorBefore;
    bool adopt;
    bool catError;
    bool box;
    seconds nextRead;
  } cases[] = {
      {"read succeeds", false, {3, 3, false, false}, true, true, false, false, 1s},
      {"quiet read succeeds", false, {3, 3, true, true}, false, true, false, false, 1s},
      {"read fails", true, {3, 3, false, false}, false, true, true, true, 5s},
      {"silent read fails", true, {3, 3, false, true}, false, true, true, false, 5s},
      {"quiet read fails", true, {3, 3, true, true}, false, true, true, false, 5s},
      {"old generation succeeds", false, {2, 3, false, false}, false, false, false, false, 1s},
      {"old generation fails", true, {2, 3, false, false}, false, false, false, false, 1s},
      {"old generation, error before", false, {2, 3, false, false}, true, false, true, false, 5s},
  };
  for (const Case& c : cases) {
    const CatOutcome outcome =
        catOutcome(c.failed, c.flags, c.catErrorBefore, CatStatusText::Other, start);
    EXPECT_EQ(outcome.adopt, c.adopt) << c.label;
    EXPECT_EQ(outcome.catError, c.catError) << c.label;
    EXPECT_EQ(outcome.reportBox, c.box) << c.label;
    EXPECT_EQ(outcome.nextDialRead, start + c.nextRead) << c.label << ": the next read is due";
  }
}

// With both booleans false, the result sets the message; a failure with only the second boolean
// set still shows RequestFailed. With both set, a result replaces only a DialReady or
// RequestFailed it contradicts, and then with Other. An old generation never changes the message.
TEST(MainLoopRules, TheStatusMessageNeverTellsAnOutcomeThatALaterResultDisproved) {
  using enum CatStatusText;
  struct Case {
    const char* label;
    bool failed;
    CatRequestFlags flags;
    CatStatusText shown;
    // What the message becomes; none = unchanged.
    std::optional<CatStatusText> message;
  } cases[] = {
      {"user read succeeds", false, {3, 3, false, false}, RequestFailed, DialReady},
      {"user read fails", true, {3, 3, false, false}, DialReady, RequestFailed},
      {"remote tune fails", true, {3, 3, false, true}, Other, RequestFailed},
      {"automatic read succeeds after a failure", false, {3, 3, true, true}, RequestFailed, Other},
      {"automatic read fails after a success", true, {3, 3, true, true}, DialReady, Other},
      {"automatic read agrees with a success", false, {3, 3, true, true}, DialReady, std::nullopt},
      {"automatic read agrees with failure", true, {3, 3, true, true}, RequestFailed, std::nullopt},
      {"automatic read leaves other messages", false, {3, 3, true, true}, Other, std::nullopt},
      {"automatic failure leaves other messages", true, {3, 3, true, true}, Other, std::nullopt},
      {"old generation says nothing", false, {2, 3, false, false}, RequestFailed, std::nullopt},
      {"old automatic read says nothing", false, {2, 3, true, true}, RequestFailed, std::nullopt},
  };
  for (const Case& c : cases) {
    const CatOutcome outcome = catOutcome(c.failed, c.flags, false, c.shown, start);
    EXPECT_EQ(outcome.changeStatus, c.message.has_value()) << c.label;
    // statusText is expected to be Other whenever no change is expected.
    EXPECT_EQ(outcome.statusText, c.message.value_or(Other)) << c.label;
  }
}

// catStatusMessage and shownCatStatus round-trip the two known messages. Any other text, the empty
// one included, reads as Other, so an unrelated message is never taken for a CAT outcome.
TEST(MainLoopRules, StatusMessagesOfCatOutcomesAreRecognised) {
  EXPECT_EQ(catStatusMessage(CatStatusText::DialReady), L"Dial ready");
  EXPECT_EQ(catStatusMessage(CatStatusText::RequestFailed), L"Radio request failed");
  EXPECT_EQ(catStatusMessage(CatStatusText::Other), L"");
  for (const CatStatusText text : {CatStatusText::DialReady, CatStatusText::RequestFailed}) {
    EXPECT_EQ(shownCatStatus(catStatusMessage(text)), text);
  }
  EXPECT_EQ(shownCatStatus(L""), CatStatusText::Other);
  EXPECT_EQ(shownCatStatus(L"Reading dial..."), CatStatusText::Other);
  EXPECT_EQ(shownCatStatus(L"Language saved. Restart Kestrune to apply it."), CatStatusText::Other);
}

// Audio mode needs the dial only for the telnet server, the N1MM spectrum, CW-only decoding or a
// separate TCI spot connection. SdrIq needs it only without an LO, SDR Console only with Follow
// VFO, and a TCI mode with Follow VFO not at all.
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
      {"audio with the telnet server", ReceiverMode::Audio, false, true, [](AppSettings&) {}, true},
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
  for (const Case& c : cases) {
    AppSettings settings;
    settings.mode = c.mode;
    c.adjust(settings);
    EXPECT_EQ(dialWanted(settings, c.vfoFollow, c.telnet), c.wanted) << c.label;
  }
}

// With points 10 Hz apart, 350 Hz is point 35 and 850 Hz is point 85, so points 35 to 84 remain.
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

// Only Audio and TciAudio with a non-zero filter zero any points; the I/Q modes and a zero filter
// give the row back unchanged.
TEST(MainLoopRules, TheShownBandScopeRowIsFilteredOnlyInTheAudioModesWithAFilter) {
  struct Case {
    ReceiverMode mode;
    int filterBandwidth;
    bool filtered;
  };
  const Case cases[] = {
      {ReceiverMode::Audio, 500, true},       {ReceiverMode::TciAudio, 500, true},
      {ReceiverMode::Audio, 0, false},        {ReceiverMode::TciAudio, 0, false},
      {ReceiverMode::SdrIq, 500, false},      {ReceiverMode::TciIq, 500, false},
      {ReceiverMode::SdrConsole, 500, false},
  };
  // 512 points 10 Hz apart; a 500 Hz filter around the 600 Hz pitch keeps 350 up to 850 Hz.
  const ReceiverBand coverage{0, 5110, 500};
  ScopeRow row;
  row.fill(0.5f);
  // One row feeds every case, so each later case also needs the earlier calls to have left it at
  // 0.5.
  for (const Case& c : cases) {
    AppSettings settings;
    settings.mode = c.mode;
    settings.pitch = 600;
    settings.filterBandwidth = c.filterBandwidth;
    const ScopeRow shown = filteredScopeRow(row, settings, coverage);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const bool kept = !c.filtered || (i >= 35 && i <= 84);
      EXPECT_EQ(shown[i], kept ? 0.5f : 0.0f)
          << "mode " << static_cast<int>(c.mode) << ", " << c.filterBandwidth << " Hz, point " << i;
    }
  }
}

TEST(MainLoopRules, QueuedQsyIsSentOnlyWhenItStillHolds) {
  // A QSY is sendable only when the first two numbers match, the mode is not TciAudio, and the
  // frequency is above 0 and at most highestTuneHz. Rigctld and Flrig pass, while N1mmUdp and None
  // do not.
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

// The boxes of the main loop, as the window drives them: each pass adds its reports and asks
// whether to schedule a box; the scheduled call opens the oldest report and, once the operator
// closed the box, asks again. Passes go on while a box is open.
TEST(MainLoopRules, LoopBoxesComeOneAtATimeWithoutRepeats) {
  using Report = DeferredReports::Report;
  // cat and otherCat share a title but differ in text, and each gets its own box, so a repeat is
  // judged on the whole report.
  const Report audio{L"Audio input", L"The sound card stopped."};
  const Report cat{L"CAT control", L"Could not connect to rigctld."};
  const Report otherCat{L"CAT control", L"rigctld reported an error."};
  enum class Do { Add, Schedule, Open, Close };
  // One action on the reports; report and scheduled matter only for the actions their comments
  // name.
  struct Step {
    Do action;
    std::optional<Report> report;  // Add: the report; Open: the box expected, none for nothing
    bool scheduled = false;        // Schedule: whether a box is to be scheduled
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
  };
  const auto add = [](const Report& r) { return Step{Do::Add, r}; };
  const auto schedule = [](bool yes) { return Step{Do::Schedule, std::nullopt, yes}; };
  const auto open = [](std::optional<Report> r) { return Step{Do::Open, std::move(r)}; };
  const Step close{Do::Close, std::nullopt};
  const Case cases[] = {
      {"one report, one box",
       {add(audio), schedule(true), schedule(false), open(audio), schedule(false), close,
        schedule(false), open(std::nullopt), schedule(false)}},
      {"nothing raised, nothing scheduled", {schedule(false), schedule(false)}},
      {"reports raised while a box is open wait for it to close",
       {add(audio), schedule(true), open(audio), add(cat), add(otherCat), schedule(false), close,
        schedule(true), open(cat), close, schedule(true), open(otherCat), close, schedule(false)}},
      {"a failure that repeats while its box is open raises no second box",
       {add(cat), schedule(true), open(cat), add(cat), schedule(false), add(cat), close,
        schedule(false)}},
      {"a report already waiting is not queued twice",
       {add(cat), add(audio), add(cat), add(audio), schedule(true), open(cat), close,
        schedule(true), open(audio), close, schedule(false)}},
      {"reports of one pass are shown in the order raised",
       {add(otherCat), add(cat), schedule(true), open(otherCat), close, schedule(true), open(cat),
        close}},
      {"the same failure after its box was closed is shown again",
       {add(cat), schedule(true), open(cat), close, add(cat), schedule(true), open(cat)}},
      {"a report raised while a box is scheduled waits behind it",
       {add(audio), schedule(true), add(cat), schedule(false), open(audio), close, schedule(true),
        open(cat)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeferredReports reports;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      switch (step.action) {
        case Do::Add:
          // A report equal to one waiting or to the one open is dropped. After that box closes,
          // the same report queues again.
          reports.add(*step.report);
          break;
        case Do::Schedule:
          // schedule answers true once per box. It answers false while a box is scheduled or open,
          // and true again after close only if a report waits.
          EXPECT_EQ(reports.schedule(), step.scheduled);
          break;
        case Do::Open: {
          const std::optional<Report> shown = reports.open();
          // ASSERT ends the case on a mismatch, so an absent report is never dereferenced.
          ASSERT_EQ(shown.has_value(), step.report.has_value());
          if (shown) {
            EXPECT_EQ(shown->title, step.report->title);
            EXPECT_EQ(shown->text, step.report->text);
          }
          break;
        }
        case Do::Close:
          reports.close();
          break;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
