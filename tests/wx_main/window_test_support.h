// A main window under test with a fresh data folder, modal boxes answered by the test, and the
// real peers it talks to: rigctld's dummy rig and a telnet client logged into its cluster port.
#pragma once

#include <gtest/gtest.h>

#include <wx/modalhook.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "gui_test.h"
#include "network_test_support.h"
#include "wx_main/main_window.h"

namespace kestrune::test {

// Answers every modal box instead of the user and notes its caption and message.
class AnsweredBoxes final : public wxModalDialogHook {
 public:
  struct Box {
    std::string caption;
    std::string message;
  };
  AnsweredBoxes();
  ~AnsweredBoxes() override;

  int answer = wxID_OK;  // what ShowModal returns
  std::vector<Box> shown;

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;
};

// rigctld with its dummy rig on a loopback port.
class DummyRig {
 public:
  DummyRig();
  std::uint16_t port() const { return port_; }
  // The dial as the rig reports it now; retried over rigctld's occasional dropped connection.
  std::int64_t dial() const;

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // Applies the current settings changed by `edit`, as the settings dialog's OK does.
  void applyEdited(const std::function<void(AppSettings&)>& edit);
  // Pumps the window until its CAT request has been collected.
  bool awaitCatResult();

  ScopedDataFolder folder;
  AnsweredBoxes boxes;
  MainWindow* window = nullptr;
};

// A client logged into the window's telnet cluster port as `call`.
class TelnetLogger {
 public:
  TelnetLogger(int port, const OperatorSettings& station, std::string call);
  // Sends a line and returns the reply the server wrote before the prompt; empty for none.
  std::string ask(const std::string& line);

 private:
  std::string call;
  network_test::TestClient client;
};

}  // namespace kestrune::test
