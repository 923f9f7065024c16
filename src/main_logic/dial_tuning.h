// Where a dial read or a tune goes: the TCI transceiver in the TCI modes, otherwise the CAT
// backend on a worker thread (one request at a time) or the read-only N1MM broadcast; a user
// tune waits behind an automatic read, and OmniRig tunes only after the operator agreed.
// Pure decisions; the window carries them out and owns the worker's future (the main loop
// collects it and sends a queued tune: main_loop.h).
#pragma once

#include <chrono>

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"

namespace kestrune {

// What the routing reads of the window.
struct RadioLink {
  ReceiverMode mode = ReceiverMode::Audio;
  RadioBackend backend = RadioBackend::None;
  bool tciCapture = false;       // the receiver's capture is a TCI capture
  bool requestInFlight = false;  // a CAT request was started and is not collected yet
  bool requestQuiet = false;     // ... and it is an automatic read
  bool qsyPending = false;       // a user tune waits behind it
  bool settingsOpen = false;
};

// A request for hz (0 reads the dial, any other value tunes).
enum class RequestRoute {
  Tci,            // the TCI capture's VFO command
  Nowhere,        // a TCI mode without a TCI capture: nothing happens
  N1mmReadOnly,   // a tune with N1MM: refused with n1mmReadOnlyText
  N1mmPoll,       // a read with N1MM: the listener is polled at once
  Busy,           // a CAT request is in flight: this one is dropped
  ChooseBackend,  // no backend: the settings dialog opens
  Cat,            // a CAT request on a new worker
};
RequestRoute routeRequest(const RadioLink& link, RadioHz hz);

inline constexpr const char* n1mmReadOnlyText = "N1MM UDP Broadcast is read-only.";

// How a request in flight reports itself.
struct RequestFlags {
  bool quiet = false;   // writes no status text and does not hold up user tunes
  bool silent = false;  // shows no message box on failure
};
// The flags stored with a started request: a quiet request is always silent.
RequestFlags storedFlags(RequestFlags asked);

// A user tune (the Tune command and the QSY buttons).
enum class OmniRigAnswer { NotAsked, Confirmed };
enum class QsyRoute {
  Ignore,      // invalid, settings open, no way to tune, or a user request still runs
  AskOmniRig,  // ask the operator, then route again with the answer
  Queue,       // wait behind the automatic read in flight
  Send,        // tune now
};
QsyRoute routeQsy(const RadioLink& link, RadioHz hz, OmniRigAnswer answer);

// Whether tuning may start now (the QSY buttons).
bool tuningAllowed(const RadioLink& link);

// When the N1MM listener is polled next.
inline constexpr std::chrono::milliseconds n1mmPollInterval{100};
inline constexpr std::chrono::seconds n1mmRetryInterval{5};
SteadyTime nextN1mmRead(SteadyTime now, bool failed);

}  // namespace kestrune
