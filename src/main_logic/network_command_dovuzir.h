// The DOVUZIR/ commands that loggers send over the telnet cluster port: start and stop the
// receiver, tune the radio, set the I/Q input's LO, ask for the decoder settings and report a
// callsign's logger status. A line is parsed on its own (pure), then carried out on a target
// (the main window). Replies are fixed English texts, formatted in the "C" locale.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "app_info/radio_frame.h"
#include "main_logic/network_command_logger_status.h"
#include "settings/app_settings.h"

namespace kestrune {

// One line, already trimmed and upper-cased by the telnet server.
struct DovuzirCommand {
  enum class Kind { Start, Stop, Qsy, LoFrequency, Settings, Status };

  Kind kind = Kind::Start;
  RadioHz hz = 0;           // Qsy, LoFrequency, Status
  std::string call;         // Status
  std::uint32_t color = 0;  // Status
};

// A parsed command, or the reply that refuses the line. A LO_FREQ line with a bad number
// keeps its kind, because the receiver mode is judged before the number.
struct ParsedDovuzirLine {
  std::optional<DovuzirCommand::Kind> kind;  // empty: no command at all
  DovuzirCommand command;
  std::string refusal;  // non-empty: the line is malformed and this is the reply
};
ParsedDovuzirLine parseDovuzirLine(const std::string& line);

// Reads the next word of `words` as a decimal number times `factor` (1000 for kHz, 1 for Hz),
// rounded half away from zero, from 1 Hz to 100 GHz; empty when it cannot.
std::optional<RadioHz> readFrequency(std::istream& words, double factor);

// The main window's side of the commands.
class DovuzirTarget {
 public:
  virtual ~DovuzirTarget() = default;

  virtual bool settingsOpen() const = 0;
  virtual const AppSettings& settings() const = 0;
  virtual bool tciCaptureActive() const = 0;  // the receiver's capture is a TCI capture
  virtual bool catRequestInFlight() const = 0;

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void status() = 0;   // refreshes the status bar
  virtual void repaint() = 0;  // repaints the waterfall
  // Tunes without a message box on failure, showing the tuning in the status bar.
  virtual void requestSilentTune(RadioHz hz) = 0;

  virtual RadioFrame radioFrame() const = 0;
  virtual std::optional<std::pair<int, int>> decoderRange() const = 0;
  virtual void setCenterHz(RadioHz hz) = 0;  // in memory only
  virtual void applyDecodeRange(std::optional<RadioHz> previousOrigin) = 0;

  virtual LoggerStatusMap& loggerStatus() = 0;
  virtual void clearChannels() = 0;    // the channel list becomes empty
  virtual void refreshChannels() = 0;  // a fresh channel list from the receiver
  virtual void remergeChannels() = 0;  // the current channel list merged again
};

// Carries out one line and returns the reply; empty when there is nothing to report. Never
// throws: the message of a std::exception becomes the reply, anything else "Command failed.".
std::string runDovuzirCommand(const std::string& line, DovuzirTarget& target) noexcept;

}  // namespace kestrune
