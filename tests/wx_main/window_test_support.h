// The main window under test with the real peers it talks to (rigctld's dummy rig comes from
// running_rigctld.h): a radio that never answers and a telnet client logged into its cluster port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "network_test_support.h"

namespace kestrune::test {

// A TCP port on loopback that takes connections and never answers: a radio that hangs.
class SilentRadio {
 public:
  SilentRadio();
  ~SilentRadio();
  SilentRadio(const SilentRadio&) = delete;
  SilentRadio& operator=(const SilentRadio&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener = -1;
  std::uint16_t port_ = 0;
};

// A window in a fresh data folder whose modal boxes are answered by the test.
class WindowTest : public ::testing::Test {
 protected:
  // Applies the current settings changed by `edit`, as the settings dialog's OK does.
  void applyEdited(const std::function<void(AppSettings&)>& edit);
  // Pumps the window until its CAT request has been collected.
  bool awaitCatResult();

  ScopedDataFolder folder;
  DialogRecorder boxes;
  OpenWindow window;
};

// A client logged into the window's telnet cluster port as `call`.
class TelnetLogger {
 public:
  TelnetLogger(int port, const OperatorSettings& station, std::string call);
  // Sends a line and returns the reply the server wrote before the prompt; empty for none.
  std::string ask(const std::string& line);
  // Takes what the server sent unasked (spot lines) and has arrived by now.
  std::string unasked();

 private:
  std::string call;
  network_test::TestClient client;
};

// The dial that the spotting tests give rigctld's dummy rig.
inline constexpr RadioHz spottingDialHz = 7'025'000;

// The radio frequency of an audio pitch at that dial: in audio mode, upper sideband, offset 0
// lies one pitch below the dial.
constexpr RadioHz spottingFrequency(int pitchHz) {
  return spottingDialHz - AppSettings{}.pitch + pitchHz;
}

// A spot as a link carries it: the call, its radio frequency and, on a telnet line, the SNR.
struct Spot {
  std::string call;
  RadioHz hz = 0;
  std::optional<int> snrDb = std::nullopt;
};

// Reads the "DX de" lines of `text` into `spots`, with their SNRs. A read can end inside a line,
// whose call would be cut short: the text after the last line end stays in `text` until the rest of
// its line has arrived.
void readTelnetSpots(std::string& text, std::vector<Spot>& spots);

// "DL1KNW at 7025100 Hz, 12 dB; " for each spot, for failure messages.
std::string describe(const std::vector<Spot>& spots);

// Notes in `heard` each call decoded on `channels`, with the largest count seen on any one of them:
// channels come and go, so a call may be counted again on a later channel.
void noteHeardCalls(const std::vector<Channel>& channels, std::map<std::string, int>& heard);

// "K2TWO 2 times; " for each call, for failure messages.
std::string describe(const std::map<std::string, int>& heard);

// Applies `settings` to the window with its telnet server on a free port. Another process can take
// a port found free before the window binds it: then another is tried, a few times.
void applyOnFreeTelnetPort(MainWindow& window, AppSettings settings);

}  // namespace kestrune::test
