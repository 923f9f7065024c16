/*
 * Splits incoming text messages into named commands and builds the outgoing VFO, stream start and
 * stop, and SPOT commands as plain strings. Parsed arguments are views into the message, so the
 * message must outlive the commands. Frequencies, both read and written, are limited to 1 Hz
 * through tciHighestHertz.
 */
#include "tci/tci_text_protocol.h"

#include "text/integer_text.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

constexpr char terminator = ';';
constexpr char argumentMark = ':';
constexpr std::string_view leadingBlanks = "\t\n\r ";
constexpr std::string_view spotCallBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/";
// The colour argument of every spot: ARGB 0xFFFFC167, an opaque amber.
constexpr std::string_view spotColour = "4294951271";

// A lower-case or empty call, or one longer than 19 bytes, is refused; nothing here capitalises
// it.
bool acceptableSpotCall(std::string_view call) {
  return !call.empty() && call.size() <= tciLongestSpotCall &&
         call.find_first_not_of(spotCallBytes) == std::string_view::npos;
}

}  // namespace

std::string tciUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::vector<TciCommand> parseTciMessage(std::string_view message) {
  std::vector<TciCommand> commands;
  std::size_t start = 0;
  // Each ';' closes one command; text after the last ';' is never reached, so a partial command is
  // dropped.
  for (std::size_t end = message.find(terminator); end != std::string_view::npos;
       start = end + 1, end = message.find(terminator, start)) {
    std::string_view text = message.substr(start, end - start);
    // Only leading blanks are skipped: "  vfo :1;" yields the name "VFO " with its trailing blank
    // kept.
    const std::size_t first = text.find_first_not_of(leadingBlanks);
    if (first == std::string_view::npos) continue;
    text.remove_prefix(first);
    const std::size_t mark = text.find(argumentMark);
    TciCommand command;
    command.name = tciUpperCase(text.substr(0, mark));
    // A command without ':' keeps hasArguments false, which tells "READY;" apart from "READY:;".
    if (mark != std::string_view::npos) {
      command.arguments = text.substr(mark + 1);
      command.hasArguments = true;
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

std::optional<RadioHz> parseTciHertz(std::string_view text) {
  const std::optional<std::int64_t> value = parseWrittenInteger(text);
  if (!value || *value < 1 || *value > tciHighestHertz) return std::nullopt;
  return value;
}

std::string tciVfoQuery(const TciSessionSetup& setup) { return "VFO:" + setup.vfoTarget + ";"; }

std::string tciVfoSet(const TciSessionSetup& setup, RadioHz hz) {
  return "VFO:" + setup.vfoTarget + "," + integerText(hz) + ";";
}

std::vector<std::string> tciStartCommands(const TciSessionSetup& setup) {
  // The VFO query goes first; audio sessions ask for one float32 channel before the rate and
  // start, such as "AUDIO_SAMPLERATE:48000;" then "AUDIO_START:0;".
  std::vector<std::string> commands{tciVfoQuery(setup)};
  if (setup.iq) {
    commands.push_back("DDS:" + setup.receiverText + ";");
  } else {
    commands.push_back("MODULATION:" + setup.receiverText + ";");
    commands.push_back("AUDIO_STREAM_CHANNELS:1;");
    commands.push_back("AUDIO_STREAM_SAMPLE_TYPE:float32;");
  }
  commands.push_back(setup.streamKind + "_SAMPLERATE:" + integerText(setup.requestedRate) + ";");
  commands.push_back(setup.streamKind + "_START:" + setup.receiverText + ";");
  return commands;
}

std::string tciStopCommand(const TciSessionSetup& setup) {
  return setup.streamKind + "_STOP:" + setup.receiverText + ";";
}

std::optional<std::string> tciSpotCommand(const TciSpot& spot) {
  if (spot.rfHz < 1 || spot.rfHz > tciHighestHertz) return std::nullopt;
  if (!acceptableSpotCall(spot.call)) return std::nullopt;
  std::string command = "SPOT:";
  command.append(spot.call);
  // A spot at 14025000 Hz, 12 dB, 25 WPM and CQ ends ",CW,14025000,<colour>,12 dB 25 WPM CQ;".
  command += ",CW," + integerText(spot.rfHz) + ",";
  command.append(spotColour);
  command += "," + integerText(spot.snrDb) + " dB " + integerText(spot.wpm) + " WPM";
  // CQ wins when both flags are set; with neither, no mark is added.
  if (spot.cq) {
    command += " CQ";
  } else if (spot.de) {
    command += " DE";
  }
  command += terminator;
  return command;
}

}  // namespace kestrune
