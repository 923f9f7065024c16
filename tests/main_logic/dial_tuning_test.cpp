// Where dial reads and tunes go, when a user tune waits or is asked about, when the QSY
// buttons may be pressed, and when N1MM is polled again.
#include <gtest/gtest.h>

#include <chrono>

#include "main_logic/dial_tuning.h"
#include "main_logic/frequency_model_qsy_controls.h"

namespace kestrune {
namespace {

using Backend = RadioBackend;
using Mode = ReceiverMode;

// Fields not named keep their defaults: no request in flight, no TCI capture, settings closed and
// nothing queued.
RadioLink link(Mode mode, Backend backend) { return {.mode = mode, .backend = backend}; }

// The cases treat quiet = true as an automatic request and quiet = false as one the user asked
// for.
RadioLink inFlight(RadioLink base, bool quiet) {
  base.requestInFlight = true;
  base.requestQuiet = quiet;
  return base;
}

// Marks TCI as connected; without it a TCI mode has no route for dial traffic.
RadioLink withTci(RadioLink base) {
  base.tciCapture = true;
  return base;
}

struct RequestCase {
  const char* label;
  RadioLink link;
  RadioHz hz;
  RequestRoute route;
};

// The cases fix the precedence. TCI with capture wins even while CAT is busy, and a TCI mode
// without capture goes Nowhere. N1MM tunes are ReadOnly even when busy, and N1MM reads poll. Busy
// is checked before a missing backend, and only then does the request fall to Cat.
TEST(DialRequests, EachRequestTakesItsRoad) {
  const RequestCase cases[] = {
      {"TCI read", withTci(link(Mode::TciAudio, Backend::Rigctld)), 0, RequestRoute::Tci},
      {"TCI tune despite CAT", withTci(link(Mode::TciIq, Backend::Rigctld)), 7'030'000,
       RequestRoute::Tci},
      {"TCI tune while CAT runs", inFlight(withTci(link(Mode::TciIq, Backend::None)), false),
       7'030'000, RequestRoute::Tci},
      {"TCI not connected", link(Mode::TciIq, Backend::Rigctld), 7'030'000, RequestRoute::Nowhere},
      {"N1MM tune", link(Mode::Audio, Backend::N1mmUdp), 7'030'000, RequestRoute::N1mmReadOnly},
      {"N1MM tune while busy", inFlight(link(Mode::Audio, Backend::N1mmUdp), true), 7'030'000,
       RequestRoute::N1mmReadOnly},
      {"N1MM read", link(Mode::SdrIq, Backend::N1mmUdp), 0, RequestRoute::N1mmPoll},
      {"read while a read runs", inFlight(link(Mode::Audio, Backend::Rigctld), true), 0,
       RequestRoute::Busy},
      {"tune while a user read runs", inFlight(link(Mode::Audio, Backend::Flrig), false),
       14'025'000, RequestRoute::Busy},
      {"busy before no backend", inFlight(link(Mode::Audio, Backend::None), true), 0,
       RequestRoute::Busy},
      {"no backend", link(Mode::Audio, Backend::None), 0, RequestRoute::ChooseBackend},
      {"rigctld read", link(Mode::Audio, Backend::Rigctld), 0, RequestRoute::Cat},
      {"OmniRig tune", link(Mode::SdrConsole, Backend::OmniRig), 14'025'000, RequestRoute::Cat},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(routeRequest(c.link, c.hz), c.route);
  }
  // silent is stored when either quiet or silent is set.
  EXPECT_TRUE(storedFlags({.quiet = true, .silent = false}).silent);
  EXPECT_TRUE(storedFlags({.quiet = false, .silent = true}).silent);
  EXPECT_FALSE(storedFlags({.quiet = false, .silent = false}).silent);
}

struct QsyCase {
  const char* label;
  RadioLink link;
  RadioHz hz;
  OmniRigAnswer answer;
  QsyRoute route;
  bool allowed;  // the QSY buttons, judged on the same link
};

TEST(DialRequests, UserTunesAreSentQueuedAskedOrIgnored) {
  const auto none = OmniRigAnswer::NotAsked;
  RadioLink open = link(Mode::Audio, Backend::Rigctld);
  open.settingsOpen = true;
  RadioLink pending = link(Mode::Audio, Backend::Rigctld);
  pending.qsyPending = true;
  // A target of 0 or above 100 GHz is ignored while the buttons stay allowed, since tuningAllowed
  // does not look at the frequency. A tune behind an automatic read is queued, and one during a
  // user read is dropped. OmniRig asks first, even when busy, and a confirmed tune is then sent or
  // queued.
  const QsyCase cases[] = {
      {"rigctld", link(Mode::Audio, Backend::Rigctld), 14'025'000, none, QsyRoute::Send, true},
      {"no target", link(Mode::Audio, Backend::Rigctld), 0, none, QsyRoute::Ignore, true},
      {"above 100 GHz", link(Mode::Audio, Backend::Rigctld), 100'000'000'001, none,
       QsyRoute::Ignore, true},
      {"100 GHz", link(Mode::Audio, Backend::Rigctld), 100'000'000'000, none, QsyRoute::Send, true},
      {"settings open", open, 14'025'000, none, QsyRoute::Ignore, false},
      {"no backend", link(Mode::Audio, Backend::None), 14'025'000, none, QsyRoute::Ignore, false},
      {"N1MM", link(Mode::Audio, Backend::N1mmUdp), 14'025'000, none, QsyRoute::Ignore, false},
      {"behind an automatic read", inFlight(link(Mode::SdrIq, Backend::Flrig), true), 14'025'000,
       none, QsyRoute::Queue, true},
      {"during a user read", inFlight(link(Mode::Audio, Backend::Rigctld), false), 14'025'000, none,
       QsyRoute::Ignore, false},
      {"one already queued", pending, 14'025'000, none, QsyRoute::Ignore, false},
      {"OmniRig asks", link(Mode::Audio, Backend::OmniRig), 14'025'000, none, QsyRoute::AskOmniRig,
       true},
      {"OmniRig agreed", link(Mode::Audio, Backend::OmniRig), 14'025'000, OmniRigAnswer::Confirmed,
       QsyRoute::Send, true},
      {"OmniRig asks behind an automatic read", inFlight(link(Mode::Audio, Backend::OmniRig), true),
       14'025'000, none, QsyRoute::AskOmniRig, true},
      {"OmniRig agreed behind an automatic read",
       inFlight(link(Mode::Audio, Backend::OmniRig), true), 14'025'000, OmniRigAnswer::Confirmed,
       QsyRoute::Queue, true},
      {"TCI", withTci(link(Mode::TciAudio, Backend::None)), 7'030'000, none, QsyRoute::Send, true},
      {"TCI ignores CAT in flight", inFlight(withTci(link(Mode::TciIq, Backend::OmniRig)), false),
       7'030'000, none, QsyRoute::Send, true},
      {"TCI not connected", link(Mode::TciAudio, Backend::Rigctld), 7'030'000, none,
       QsyRoute::Ignore, false},
  };
  for (const QsyCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(routeQsy(c.link, c.hz, c.answer), c.route);
    // Judged on the same link as routeQsy, so the buttons are off exactly where a tune could never
    // be sent.
    EXPECT_EQ(tuningAllowed(c.link), c.allowed);
  }
}

TEST(DialRequests, N1mmIsPolledAgainSoonerAfterSuccess) {
  // Starts an hour past the clock's epoch so the expected times are plain offsets from a non-zero
  // point.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The second argument picks the delay: false gives 100 ms and true gives 5 s.
  EXPECT_EQ(nextN1mmRead(now, false), now + std::chrono::milliseconds(100));
  EXPECT_EQ(nextN1mmRead(now, true), now + std::chrono::seconds(5));
}

// The pin and the selection the transcript pane shows.
struct TranscriptChoice {
  bool vfoFollow = false;
  std::optional<RadioHz> pinHz{};       // the pin's radio frequency (0: it has none); empty: no pin
  std::optional<int> selectedOffset{};  // the selected channel's offset; empty: no selection
  // When set, the target comes from the dial origin plus the selected offset; otherwise from
  // selectionRf.
  bool selectionLive = false;
  RadioHz selectionRf = 0;
};

struct TranscriptCase {
  const char* label;
  TranscriptChoice choice;
  bool catError;
  RadioHz target;
  bool enabled;
};

TEST(QsyControls, TheTranscriptButtonTunesToThePinOrTheSelection) {
  AppSettings settings;
  settings.pitch = 600;
  settings.radio.backend = Backend::Rigctld;
  // The cases take origin = dial − pitch: 14,025,600 − 600 = 14,025,000, so a live selection at
  // offset 700 targets 14,025,700.
  const RadioHz dial = 14'025'600;  // origin 14025000
  // A pin outranks the selection even when its frequency is 0, giving no target. A CAT error loses
  // the origin for a live selection, but an ended one keeps its stored frequency. Follow VFO keeps
  // the target yet disables the button.
  const TranscriptCase cases[] = {
      {"nothing chosen", {}, false, 0, false},
      {"pin", {.pinHz = 14'030'000}, false, 14'030'000, true},
      {"pin without radio frequency",
       {.pinHz = 0, .selectedOffset = 700, .selectionLive = true},
       false,
       0,
       false},
      {"live selection", {.selectedOffset = 700, .selectionLive = true}, false, 14'025'700, true},
      {"live selection without origin",
       {.selectedOffset = 700, .selectionLive = true},
       true,
       0,
       false},
      {"ended selection",
       {.selectedOffset = 700, .selectionLive = false, .selectionRf = 14'020'000},
       true,
       14'020'000,
       true},
      {"Follow VFO", {.vfoFollow = true, .pinHz = 14'030'000}, false, 14'030'000, false},
  };
  for (const TranscriptCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RadioSnapshot radio{
        .settings = settings, .receiver = {}, .dialHz = dial, .catError = c.catError};
    std::optional<FrequencyPin> pin;
    // emplace() default-constructs the pin and then sets only its radio frequency.
    if (c.choice.pinHz) pin.emplace().rfHz = *c.choice.pinHz;
    std::optional<Channel> selected;
    // The channel's frequency field carries the audio offset here, not a radio frequency.
    if (c.choice.selectedOffset) selected.emplace().frequency = *c.choice.selectedOffset;
    const Channel transcript;
    const SelectionState selection{.pin = pin,
                                   .selected = selected,
                                   .selectionLive = c.choice.selectionLive,
                                   .selectionRf = c.choice.selectionRf,
                                   .transcript = transcript,
                                   .vfoFollow = c.choice.vfoFollow};
    EXPECT_EQ(transcriptQsyTarget(radio, selection), c.target);
    EXPECT_EQ(transcriptQsyEnabled(radio, selection, link(Mode::Audio, Backend::Rigctld)),
              c.enabled);
    // An N1MM link never enables the button, whatever is chosen.
    EXPECT_FALSE(transcriptQsyEnabled(radio, selection, link(Mode::Audio, Backend::N1mmUdp)));
  }
  // The calls button needs a known, non-zero frequency. It stays off during a user request but is
  // allowed behind an automatic one.
  EXPECT_TRUE(callsQsyEnabled(14'025'000, link(Mode::Audio, Backend::Flrig)));
  EXPECT_FALSE(callsQsyEnabled(std::nullopt, link(Mode::Audio, Backend::Flrig)));
  EXPECT_FALSE(callsQsyEnabled(0, link(Mode::Audio, Backend::Flrig)));
  EXPECT_FALSE(callsQsyEnabled(14'025'000, inFlight(link(Mode::Audio, Backend::Flrig), false)));
  EXPECT_TRUE(callsQsyEnabled(14'025'000, inFlight(link(Mode::Audio, Backend::Flrig), true)));
}

}  // namespace
}  // namespace kestrune
