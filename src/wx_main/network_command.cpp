// DOVUZIR/ commands from loggers, carried out on this window.
#include "main_logic/network_command_dovuzir.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

// Adapter that hands runDovuzirCommand this window's state and actions. Each override forwards to
// one member or method of the window.
class WindowCommands final : public DovuzirTarget {
 public:
  explicit WindowCommands(MainWindow& window) : window(window) {}

  bool settingsOpen() const override { return window.settingsOpen; }
  const AppSettings& settings() const override { return window.settings; }
  bool tciCaptureActive() const override { return window.tciCapture() != nullptr; }
  bool catRequestInFlight() const override { return window.catInFlight(); }
  void start() override { window.start(); }
  void stop() override { window.stop(); }
  void status() override { window.status(); }
  void repaint() override { window.canvas->Refresh(); }
  // Quiet is false and silent is true: the tune is requested without a box for its outcome.
  void requestSilentTune(RadioHz hz) override { window.request(hz, false, true); }
  RadioFrame radioFrame() const override { return window.radioFrame(); }
  std::optional<std::pair<int, int>> decoderRange() const override { return window.decoderRange(); }
  void setCenterHz(RadioHz hz) override { window.settings.centerHz = hz; }
  void applyDecodeRange(std::optional<RadioHz> previousOrigin) override {
    // Never resets, unlike the settings path, which can pass reset true.
    window.applyDecodeRange(previousOrigin, false);
  }
  LoggerStatusMap& loggerStatus() override { return window.loggerStatus; }
  // An empty list clears the shown channels, the receiver's channels re-read them, and the
  // window's own list re-merges what is already shown.
  void clearChannels() override { window.updateChannels({}); }
  void refreshChannels() override { window.updateChannels(window.receiver.channels()); }
  void remergeChannels() override { window.updateChannels(window.channels); }

 private:
  MainWindow& window;
};

}  // namespace

// A fresh adapter for each line; the returned string is the reply for the logger.
std::string MainWindow::networkCommand(const std::string& line) {
  WindowCommands target(*this);
  return runDovuzirCommand(line, target);
}

}  // namespace kestrune
