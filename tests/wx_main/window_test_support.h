// The main window under test with the real peers it talks to (rigctld's dummy rig comes from
// running_rigctld.h): a radio that never answers and a telnet client logged into its cluster port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace kestrune::test
