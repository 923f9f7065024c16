/*
 * Parses one text line of the DOVUZIR command set and runs it against a DovuzirTarget, returning
 * the reply text; an empty reply means the command ran without a message. parseDovuzirLine turns
 * the line into a command or a refusal without touching the target. runLine refuses everything
 * while settings are open, and refuses LO_FREQ outside SDR I/Q, before execute hands each kind to
 * the target. runDovuzirCommand turns every exception into a reply, so no error leaves this code.
 * Numbers are read and written in the classic locale.
 */
#include "main_logic/network_command_dovuzir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iomanip>
#include <locale>
#include <sstream>

#include "app_info/radio_frequency_limits.h"
#include "main_logic/dial_tuning.h"
#include "main_logic/frequency_model_rules.h"
#include "settings/callsign_rules.h"

namespace kestrune {
namespace {

constexpr double hzPerKhz = 1000.0;
constexpr double hertz = 1.0;
constexpr auto lowestHz = static_cast<double>(lowestRadioHz);
constexpr auto highestHz = static_cast<double>(highestRadioHz);

constexpr const char* unknownCommand = "Unknown DOVUZIR command.";
constexpr const char* invalidFrequency = "Invalid frequency.";
constexpr const char* qsyUsage = "Usage: DOVUZIR/QSY <kHz>";
constexpr const char* loUsage = "Usage: DOVUZIR/LO_FREQ <Hz>";
constexpr const char* statusUsage =
    "Usage: DOVUZIR/STATUS <callsign> <kHz> <DUPE|NEWCTY|BNDCTY|NOTCFM>";

constexpr std::array<const char*, 4> validationNames{"vlMinimal", "vlNormal", "vlAggressive",
                                                     "vlParanoid"};

// True when only white space is left.
bool nothingMore(std::istream& words) {
  std::string extra;
  return !(words >> extra);
}

ParsedDovuzirLine refused(std::optional<DovuzirCommand::Kind> kind, const char* reply) {
  return {.kind = kind, .command = {}, .refusal = reply};
}

ParsedDovuzirLine accepted(DovuzirCommand command) {
  return {.kind = command.kind, .command = std::move(command), .refusal = {}};
}

// A command word that takes no arguments.
ParsedDovuzirLine bare(DovuzirCommand::Kind kind, std::istream& words) {
  // Extra words after a bare command make the line unknown, with no kind, so the reply is the
  // unknown-command text.
  if (!nothingMore(words)) return refused(std::nullopt, unknownCommand);
  return accepted({.kind = kind, .hz = 0, .call = {}, .color = 0});
}

// A command word followed by one frequency and nothing more.
ParsedDovuzirLine tuning(DovuzirCommand::Kind kind, std::istream& words, double factor,
                         const char* usage) {
  const std::optional<RadioHz> hz = readFrequency(words, factor);
  // A bad or missing number is reported before trailing words are checked. "DOVUZIR/QSY abc" gets
  // "Invalid frequency.", while "DOVUZIR/QSY 7030 x" gets the usage text.
  if (!hz) return refused(kind, invalidFrequency);
  if (!nothingMore(words)) return refused(kind, usage);
  return accepted({.kind = kind, .hz = *hz, .call = {}, .color = 0});
}

ParsedDovuzirLine loggerStatusLine(std::istream& words) {
  const DovuzirCommand::Kind kind = DovuzirCommand::Kind::Status;
  std::string call;
  // The call is read before the frequency but judged after it, so a bad frequency wins over a bad
  // call or keyword. A line with no arguments fails at the frequency.
  words >> call;
  const std::optional<RadioHz> hz = readFrequency(words, hzPerKhz);
  if (!hz) return refused(kind, invalidFrequency);
  std::string keyword;
  words >> keyword;
  // Only keywords loggerStatusColor maps give a colour; any other keyword gets the usage reply.
  const std::optional<std::uint32_t> color = loggerStatusColor(keyword);
  if (!plausibleCall(call) || !color || !nothingMore(words)) return refused(kind, statusUsage);
  return accepted({.kind = kind, .hz = *hz, .call = call, .color = *color});
}

std::string tune(RadioHz hz, DovuzirTarget& target) {
  const AppSettings& settings = target.settings();
  // In the TCI modes the tune goes through the TCI capture, so the CAT checks below do not apply.
  if (tciMode(settings.mode)) {
    if (!target.tciCaptureActive()) return "Start the TCI receiver before tuning.";
    target.requestSilentTune(hz);
    return {};
  }
  const RadioBackend backend = settings.radio.backend;
  if (backend == RadioBackend::N1mmUdp) return n1mmReadOnlyText;
  // The checks run in this order, so a read-only N1MM link is reported even while a request is in
  // flight.
  if (target.catRequestInFlight()) return "CAT request in progress.";
  if (backend == RadioBackend::None) return "CAT is disabled.";
  // OmniRig tunes in simplex; only the operator at the program may agree to that.
  if (backend == RadioBackend::OmniRig) return "Confirm OmniRig tuning in Kestrune.";
  target.requestSilentTune(hz);
  target.status();
  return {};
}

std::string setCenterFrequency(RadioHz hz, DovuzirTarget& target) {
  // The old origin is taken before the centre changes, so applyDecodeRange can tell how far the
  // signals moved.
  const RadioHz previousOrigin = target.radioFrame().origin;
  const RadioHz previousCenter = target.settings().centerHz;
  target.setCenterHz(hz);
  try {
    // If reconfiguring the decoder throws, the centre is put back before the error travels on, so
    // a failed command does not leave the setting changed. runDovuzirCommand then replies with the
    // error's text.
    target.applyDecodeRange(previousOrigin);
  } catch (...) {
    target.setCenterHz(previousCenter);
    throw;
  }
  target.refreshChannels();
  return {};
}

std::string settingsReply(const DovuzirTarget& target) {
  const AppSettings& settings = target.settings();
  std::ostringstream reply;
  reply.imbue(std::locale::classic());
  // A level past the four names is shown as the last one.
  const auto level = static_cast<std::size_t>(settings.calls.validation);
  reply << "SETT: " << validationNames.at(std::min(level, validationNames.size() - 1)) << ' ';
  if (settings.network.cqOnly) reply << "CQ ";
  const std::optional<std::pair<int, int>> range = target.decoderRange();
  const RadioFrame frame = target.radioFrame();
  // Without a decoder, or without a radio frequency for the frame, the range reads 0.0-0.0.
  RadioHz low = 0;
  RadioHz high = 0;
  if (range && frame.hasRadioFrequency()) {
    low = frame.radioFrequency(range->first);
    high = frame.radioFrequency(range->second);
    // In a falling frame the range's first offset maps to the higher frequency, so the ends are
    // swapped to print low before high.
    if (high < low) std::swap(low, high);
  }
  // Example: a range of 7,000,000 to 7,003,000 Hz prints as "7000.0-7003.0".
  reply << std::fixed << std::setprecision(1) << static_cast<double>(low) / hzPerKhz << '-'
        << static_cast<double>(high) / hzPerKhz;
  return reply.str();
}

std::string execute(const DovuzirCommand& command, DovuzirTarget& target) {
  switch (command.kind) {
    case DovuzirCommand::Kind::Start:
      target.start();
      target.status();
      target.repaint();
      return {};
    case DovuzirCommand::Kind::Stop:
      target.stop();
      target.clearChannels();
      target.status();
      target.repaint();
      return {};
    case DovuzirCommand::Kind::Qsy:
      return tune(command.hz, target);
    case DovuzirCommand::Kind::LoFrequency:
      return setCenterFrequency(command.hz, target);
    case DovuzirCommand::Kind::Settings:
      return settingsReply(target);
    case DovuzirCommand::Kind::Status:
      // The status is stored under the call with its frequency and colour. The channels are then
      // merged again so they pick up the stored status.
      storeLoggerStatus(target.loggerStatus(), command.call,
                        {.hz = command.hz, .color = command.color});
      target.remergeChannels();
      return {};
  }
  // Reached only for a kind value outside the enumerators.
  return unknownCommand;
}

std::string runLine(const std::string& line, DovuzirTarget& target) {
  // While settings are open, every line is refused, even a malformed one.
  if (target.settingsOpen()) return "Settings are open.";
  const ParsedDovuzirLine parsed = parseDovuzirLine(line);
  // This check comes before the refusal check, so LO_FREQ outside SDR I/Q gets this reply even
  // when its argument is malformed.
  if (parsed.kind == DovuzirCommand::Kind::LoFrequency &&
      target.settings().mode != ReceiverMode::SdrIq) {
    return "Select SDR I/Q (IF) to set the center frequency.";
  }
  if (!parsed.refusal.empty()) return parsed.refusal;
  return execute(parsed.command, target);
}

}  // namespace

std::optional<RadioHz> readFrequency(std::istream& words, double factor) {
  double value = 0;
  // A non-number or a non-finite value is refused.
  if (!(words >> value) || !std::isfinite(value)) return std::nullopt;
  // The range is checked before scaling, so the scaled value cannot leave the radio limits. With
  // factor 1000, 7030.5 kHz becomes 7,030,500 Hz after rounding.
  if (value < lowestHz / factor || value > highestHz / factor) return std::nullopt;
  return std::llround(value * factor);
}

ParsedDovuzirLine parseDovuzirLine(const std::string& line) {
  std::istringstream words(line);
  // The classic locale keeps the decimal point a point, whatever the user's locale.
  words.imbue(std::locale::classic());
  std::string name;
  // Command words are matched case-sensitively; an empty line gives an empty name and the
  // unknown-command reply.
  words >> name;
  using Kind = DovuzirCommand::Kind;
  if (name == "DOVUZIR/START") return bare(Kind::Start, words);
  if (name == "DOVUZIR/STOP") return bare(Kind::Stop, words);
  if (name == "DOVUZIR/SETT") return bare(Kind::Settings, words);
  if (name == "DOVUZIR/QSY") return tuning(Kind::Qsy, words, hzPerKhz, qsyUsage);
  if (name == "DOVUZIR/LO_FREQ") return tuning(Kind::LoFrequency, words, hertz, loUsage);
  if (name == "DOVUZIR/STATUS") return loggerStatusLine(words);
  return refused(std::nullopt, unknownCommand);
}

std::string runDovuzirCommand(const std::string& line, DovuzirTarget& target) noexcept {
  // Anything thrown, including by the target, becomes a reply text; since the function is
  // noexcept, an escaping exception would end the program.
  try {
    return runLine(line, target);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Command failed.";
  }
}

}  // namespace kestrune
