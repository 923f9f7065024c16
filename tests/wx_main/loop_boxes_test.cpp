// The main loop goes on while one of its boxes is open: the box waits for the operator, decoding,
// the waterfall and the telnet cluster port do not. Boxes are shown for real and closed the way an
// operator closes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "main_window_fixture.h"
#include "network/cluster_text.h"
#include "network_test_support.h"
#include "open_box.h"
#include "running_rigctld.h"
#include "sound_window_fixture.h"
#include "tci_test_server.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;

// Long enough for a slow machine; the checks end as soon as they hold.
constexpr auto boxLimit = 20s;
constexpr auto soundLimit = 60s;

// A logger on the cluster port, driven one step per call from inside the box's event loop (it
// never waits): it connects, waits for the login prompt, logs in and asks for DOVUZIR/START.
class RestartingLogger {
 public:
  explicit RestartingLogger(int port) : port(port) {}

  // True once the answer to DOVUZIR/START has arrived.
  bool step() {
    if (!client) client.emplace(port);
    client->collect(0ms);
    switch (stage) {
      case Stage::Greeting:
        if (client->received.find(network_test::callsignRequest) == std::string::npos) break;
        greeted = true;
        take("K1TEST\r\n\r\n", Stage::LoggedIn);
        break;
      case Stage::LoggedIn:
        if (client->received.ends_with(network_test::here)) {
          take("DOVUZIR/START\r\n", Stage::Restarted);
        }
        break;
      case Stage::Restarted:
        return client->received.ends_with(network_test::here);
    }
    return false;
  }

  bool greeted = false;  // the login prompt arrived

 private:
  enum class Stage { Greeting, LoggedIn, Restarted };

  // Sends `line` and an are-you-there probe, whose answer follows the line's reply.
  void take(const std::string& lines, Stage next) {
    client->received.clear();
    client->send(lines + "\xff\xf6");
    stage = next;
  }

  int port;
  Stage stage = Stage::Greeting;
  std::optional<network_test::TestClient> client;
};

TEST(LoopBoxes, TheClusterPortAnswersWhileATciReceiverFailureIsShown) {
  const RefusingPort nobody;
  const ScopedDataFolder data;
  const OpenWindow window;
  const int telnetPort = network_test::freePort();
  AppSettings settings = window->settings;
  settings.mode = ReceiverMode::TciAudio;
  settings.tci.host = "127.0.0.1";
  settings.tci.port = nobody.port();
  settings.network.telnet = true;
  settings.network.commands = true;
  settings.network.port = telnetPort;
  window->apply(settings);

  RestartingLogger logger(telnetPort);
  bool stoppedWhenShown = false;
  bool restartFailedAgain = false;
  OpenBoxWatch watch(
      [&] {
        if (!logger.greeted) {
          // The box shows what the failing pass left: the receiver is stopped already.
          stoppedWhenShown = !window->receiverActive() && window.field(0) == "Receiver stopped";
        }
        if (!logger.step()) return false;
        // The logger's restart fails the same way while the box is still open.
        restartFailedAgain = !window->receiverActive();
        if (!restartFailedAgain) return false;
        saveScreenshot(*window, "loop_box_tci_receiver");
        return true;
      },
      boxLimit);
  // F2.
  window.command(CommandId::StartStop);
  ASSERT_TRUE(pumpUntil([&] { return watch.closed > 0; }, boxLimit + 10s));
  EXPECT_EQ(watch.title, "TCI receiver");
  EXPECT_TRUE(stoppedWhenShown);
  EXPECT_TRUE(logger.greeted) << "no login prompt while the box was open";
  EXPECT_TRUE(watch.held);
  EXPECT_TRUE(restartFailedAgain);
  // The repeated failure raised no second box.
  EXPECT_FALSE(pumpUntil([&] { return watch.opened > 1; }, 500ms)) << watch.title;
  EXPECT_FALSE(window->receiverActive());
}

using LoopBoxesWhileReceiving = SoundWindowTest;

TEST_F(LoopBoxesWhileReceiving, DecodingGoesOnWhileACatFailureIsShown) {
  const OpenWindow& window = *opened;
  dialogs.answer = wxID_NONE;  // recorded and shown
  std::optional<RunningRigctld> rig(std::in_place);
  AppSettings settings = window->settings;
  settings.radio = rig->settings();
  window->apply(settings);
  window.command(CommandId::StartStop);
  ASSERT_TRUE(window->running()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].message);
  rig.reset();  // rigctld is killed while the receiver runs

  wxString decodersWhenShown;
  std::uint64_t columnsWhenShown = 0;
  bool first = true;
  OpenBoxWatch watch(
      [&] {
        if (first) {
          first = false;
          decodersWhenShown = window.field(1);
          columnsWhenShown = window->display.appended();
          return false;
        }
        if (window.field(1) == decodersWhenShown ||
            window->display.appended() <= columnsWhenShown) {
          return false;
        }
        saveScreenshot(*window, "loop_box_cat_control_receiving");
        return true;
      },
      soundLimit);
  TestProcess player = play(twoStations(server.folder()));
  window.command(CommandId::ReadDial);
  ASSERT_TRUE(pumpUntil([&] { return watch.closed > 0; }, soundLimit + 10s));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "CAT control");
  EXPECT_EQ(dialogs.shown[0].message, "Could not connect to rigctld.");
  EXPECT_TRUE(watch.held) << "decoders " << window.field(1) << " (" << decodersWhenShown
                          << " when shown), waterfall columns " << window->display.appended()
                          << " (" << columnsWhenShown << " when shown)";
  EXPECT_TRUE(window->running());
}

}  // namespace
}  // namespace kestrune::test
