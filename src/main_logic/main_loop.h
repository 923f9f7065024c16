// The time rules and small decisions of the main loop, as pure functions over the loop's state
// and an explicit "now", so that they can be checked without a window or a real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "main_logic/commands_tune_text.h"
#include "main_logic/window_records.h"
#include "platform/steady_clock.h"
#include "receiver/receiver.h"
#include "settings/app_settings.h"

namespace kestrune {

// Removes the Callsigns rows last heard at or before `now` - `holdSeconds`, keeping the order of
// the others; true when any went.
bool expirePresence(std::vector<CallsignPresence>& rows, SteadyTime now, int holdSeconds);

// The separate TCI spot connection is wanted while the receiver runs, spots to TCI are on and
// they do not go over the receiver's own TCI connection.
bool tciSpotWanted(const NetworkSettings& network, bool running);
// When a failed spot connection is tried again.
SteadyTime tciSpotRetryAt(SteadyTime failedAt);
// The status-bar text of a failed spot connection: "TCI spots: %s" (already translated) filled
// with the failure text, every line break turned into a blank.
std::wstring tciSpotErrorText(const std::wstring& format, const std::wstring& failure);

// The outcome of a CAT request as status field 2's message tells it.
enum class CatStatusText {
  Other,          // no outcome: another message, or none
  DialReady,      // "Dial ready"
  RequestFailed,  // "Radio request failed"
};
// Which outcome the window's status message (translated) tells.
CatStatusText shownCatStatus(const std::wstring& statusText);
// The translated message of an outcome; empty for Other.
std::wstring catStatusMessage(CatStatusText text);

// What a finished CAT request changes.
struct CatOutcome {
  bool adopt = false;      // the request belongs to the current radio settings
  bool catError = false;   // catError after the result (unchanged when not adopted)
  bool reportBox = false;  // show the failure in a "CAT control" box
  // Whether the status message becomes `statusText` (Other empties it).
  bool changeStatus = false;
  CatStatusText statusText = CatStatusText::Other;
  SteadyTime nextDialRead;  // always scheduled, adopted or not
};
struct CatRequestFlags {
  int requestGeneration = 0;
  int radioGeneration = 0;
  bool quiet = false;   // no status texts
  bool silent = false;  // no message box
};
// `failed`: the request threw; `catErrorBefore`: the flag before this result; `shown`: the outcome
// the status message tells now. A request the user started reports its outcome there. An
// automatic one writes nothing, but empties the message of an earlier outcome that it proves
// wrong, so that the field never tells of a failure after a success or the reverse.
CatOutcome catOutcome(bool failed, CatRequestFlags flags, bool catErrorBefore, CatStatusText shown,
                      SteadyTime now);

// Whether the main loop should read the dial by itself.
bool dialWanted(const AppSettings& settings, bool vfoFollow, bool telnetListening);

// Zeroes the points of a band-scope row spread evenly over `coverage` that lie outside `filter`
// (below its low edge, or at or above its high edge).
void zeroOutsideFilter(ScopeRow& row, ReceiverBand coverage, ReceiverBand filter);

// A band-scope row over `coverage` as the Band Scope shows it and the spectrum datagram sends it:
// in the audio modes with a filter bandwidth set, the points outside the filter band are zeroed.
ScopeRow filteredScopeRow(ScopeRow row, const AppSettings& settings, ReceiverBand coverage);

// Whether a queued QSY may be sent now that the radio is free.
bool qsySendable(int qsyGeneration, int radioGeneration, ReceiverMode mode, RadioHz hz,
                 RadioBackend backend);

// Boxes raised by the main loop. A pass only queues them; each is shown later, from outside the
// loop's timer and one at a time, so that the loop keeps running while a box is open and every
// pass sees the state the pass before it left. A report that is shown or waiting already is not
// queued again, so a failure that repeats while its box is open raises no pile of boxes.
class DeferredReports {
 public:
  struct Report {
    std::wstring title;
    std::wstring text;
    bool operator==(const Report&) const = default;
  };
  void add(Report report);
  // True when a box should be scheduled now: reports wait, and no box is scheduled or open. The
  // box then counts as scheduled.
  bool schedule();
  // The oldest waiting report, whose box counts as open from now on; none (and nothing scheduled
  // any more) when no report waits.
  std::optional<Report> open();
  // The open box was closed.
  void close();

 private:
  std::deque<Report> waiting;
  std::optional<Report> shown;
  bool scheduled = false;  // a box is scheduled or open
};

// Backends as the loop tests them.
bool backendUsable(RadioBackend backend);

}  // namespace kestrune
