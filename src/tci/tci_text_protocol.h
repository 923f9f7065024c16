// TCI text commands: an ASCII name, optionally ":" and comma-separated arguments, then ";".
// Parsing and formatting only, in the "C" locale whatever the program's locale; no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_info/radio_frequency_limits.h"
#include "tci/tci_session_setup.h"

namespace kestrune {

// The highest radio frequency the program sends or accepts, in Hz (100 GHz).
inline constexpr RadioHz tciHighestHertz = highestRadioHz;

// The longest call a spot carries, in bytes.
inline constexpr std::size_t tciLongestSpotCall = 19;

struct TciCommand {
  std::string name;            // text before the first ':', a-z capitalised, nothing trimmed
  std::string_view arguments;  // text after the first ':', unchanged; views the message
  bool hasArguments = false;   // the command had a ':'
};

// The text with a-z capitalised; every other byte kept (names and modes are ASCII).
std::string tciUpperCase(std::string_view text);

// The commands of one text message in order. Each ends at a ';' (text after the last one is
// dropped); leading TAB, LF, CR and blanks are skipped and a command left empty is skipped.
std::vector<TciCommand> parseTciMessage(std::string_view message);

// A frequency argument: an optional '-' then decimal digits and nothing else, within 1 Hz to
// tciHighestHertz; empty for anything else.
std::optional<RadioHz> parseTciHertz(std::string_view text);

// "VFO:<vfoTarget>;": asks for the VFO's frequency.
std::string tciVfoQuery(const TciSessionSetup& setup);
// "VFO:<vfoTarget>,<hz>;": tunes the VFO.
std::string tciVfoSet(const TciSessionSetup& setup, RadioHz hz);
// What a stream session sends after the server's READY, in order.
std::vector<std::string> tciStartCommands(const TciSessionSetup& setup);
// "<streamKind>_STOP:<receiverText>;".
std::string tciStopCommand(const TciSessionSetup& setup);

struct TciSpot {
  std::string_view call;  // normalised: 1 to 19 of A-Z, 0-9 and '/'
  RadioHz rfHz = 0;       // 1 to tciHighestHertz
  int snrDb = 0;
  int wpm = 0;
  bool cq = false;  // marked " CQ"
  bool de = false;  // marked " DE" when not CQ
};

// The SPOT command for a spot; empty when the call or the frequency is unacceptable.
std::optional<std::string> tciSpotCommand(const TciSpot& spot);

}  // namespace kestrune
