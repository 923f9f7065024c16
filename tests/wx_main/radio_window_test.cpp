// The main window against real peers: dial reads and tunes through rigctld's dummy rig, N1MM's
// read-only broadcast, settings applied (restart, a failed restart, re-range, a failed save, a
// missing list) and DOVUZIR/ commands from a logger on the real telnet port, tuning rigctld and a
// TCI transceiver.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fake_inputs.h"
#include "loopback_peer.h"
#include "running_rigctld.h"
#include "settings/receiver_bands.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "tci_frame_builder.h"
#include "tci_test_server.h"
#include "window_test_support.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;

constexpr RadioHz dummyRigStartHz = 145'000'000;

void useRig(AppSettings& settings, std::uint16_t port) {
  settings.radio.backend = RadioBackend::Rigctld;
  settings.radio.host = L"127.0.0.1";
  settings.radio.port = port;
}

class RigWindow : public WindowTest {
 protected:
  RigWindow() {
    applyEdited([&](AppSettings& s) { useRig(s, rig.port()); });
  }

  // The Read dial command until the dummy rig answered (it drops a connection now and then).
  void readDial() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      window.command(CommandId::ReadDial);
      ASSERT_TRUE(awaitCatResult());
      if (!window->catError) return;
    }
    FAIL() << "rigctld never answered";
  }

  RunningRigctld rig;
};

TEST_F(RigWindow, ReadDialShowsTheDialOnTheButton) {
  EXPECT_EQ(window->readDialButton->GetLabel(), "Read dial");
  readDial();
  EXPECT_EQ(window->dialHz, dummyRigStartHz);
  EXPECT_EQ(window->readDialButton->GetLabel(), "145000.000 kHz");
  EXPECT_TRUE(window->readDialButton->IsEnabled());
  EXPECT_EQ(window->statusText, L"Dial ready");
  saveScreenshot(*window, "radio_read_dial");
}

TEST_F(RigWindow, ATuneReadsBack) {
  window->qsy(14'025'000, &*window);
  // A second tune while the user's first one runs is ignored, not queued.
  window->qsy(7'030'000, &*window);
  EXPECT_FALSE(window->qsyPending);
  ASSERT_TRUE(awaitCatResult());
  // rigctld drops a connection now and then: the tune is tried again, a few times at most.
  for (int attempt = 1; attempt < 3 && window->catError; ++attempt) {
    window->qsy(14'025'000, &*window);
    ASSERT_TRUE(awaitCatResult());
  }
  readDial();
  EXPECT_EQ(window->dialHz, 14'025'000);
  EXPECT_EQ(window->readDialButton->GetLabel(), "14025.000 kHz");
}

TEST_F(RigWindow, ATuneDuringAnAutomaticReadIsQueuedThenSent) {
  // rigctld drops a connection now and then: the whole exchange is tried again, a few times at
  // most.
  for (int attempt = 0; attempt < 3 && rig.dial() != 7'030'000; ++attempt) {
    boxes.shown.clear();
    window->request(0, true, false);
    window->qsy(7'030'000, &*window);
    EXPECT_TRUE(window->qsyPending);
    EXPECT_EQ(window->qsyHz, 7'030'000);
    // A second tune while one waits is not queued over it.
    window->qsy(3'530'000, &*window);
    EXPECT_EQ(window->qsyHz, 7'030'000);
    ASSERT_TRUE(pumpUntil([&] { return !window->qsyPending && !window->catRequest.valid(); }));
  }
  EXPECT_EQ(rig.dial(), 7'030'000);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RigWindow, ATuneQueuedBehindAReadThatFinishedWaitsUntilTheReadIsCollected) {
  // rigctld drops a connection now and then: the tune is tried again, a few times at most.
  for (int attempt = 0; attempt < 3 && rig.dial() != 7'030'000; ++attempt) {
    boxes.shown.clear();
    // An automatic read that the loop has not collected yet.
    std::promise<RadioHz> read;
    window->catRequest = read.get_future();
    window->requestQuiet = true;
    window->requestSilent = true;
    window->requestGeneration = window->radioGeneration;
    window->qsy(7'030'000, &*window);
    ASSERT_TRUE(window->qsyPending);
    // It finishes just before the loop looks at the queued tune: the tune keeps waiting.
    read.set_value(dummyRigStartHz);
    window->sendQueuedQsy();
    EXPECT_TRUE(window->qsyPending) << "the queued tune was dropped";
    // The next pass collects the read and sends the tune.
    ASSERT_TRUE(pumpUntil([&] { return !window->qsyPending && !window->catRequest.valid(); }));
  }
  EXPECT_EQ(rig.dial(), 7'030'000);
  EXPECT_EQ(window->dialHz, 7'030'000);
}

TEST_F(RigWindow, ACatSettingsChangeDropsTheReadAndTheQueuedTune) {
  window->request(0, true, false);
  window->qsy(7'030'000, &*window);
  ASSERT_TRUE(window->qsyPending);
  const int generation = window->radioGeneration;
  // The same rig under a new backend record: the CAT settings changed.
  applyEdited([](AppSettings& s) { s.radio.rig = 2; });
  EXPECT_EQ(window->radioGeneration, generation + 1);
  ASSERT_TRUE(pumpUntil([&] { return !window->qsyPending && !window->catRequest.valid(); }));
  EXPECT_EQ(window->dialHz, 0);
  EXPECT_EQ(rig.dial(), dummyRigStartHz);
}

TEST_F(WindowTest, AFailedRequestMakesTheNextReadWaitFiveSeconds) {
  applyEdited([](AppSettings& s) { useRig(s, freeLoopbackPort()); });
  const auto before = std::chrono::steady_clock::now();
  window->request(0, true, false);
  ASSERT_TRUE(awaitCatResult());
  EXPECT_TRUE(window->catError);
  EXPECT_GE(window->nextDialRead, before + 5s);
  // Quiet: no box, no status text.
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(window->statusText.empty());

  // A read the user asked for says so.
  window.command(CommandId::ReadDial);
  ASSERT_TRUE(awaitCatResult());
  // The box follows the pass that collected the result.
  ASSERT_TRUE(pumpUntil([&] { return !boxes.shown.empty(); }));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "CAT control");
  EXPECT_EQ(boxes.shown[0].message, "Could not connect to rigctld.");
  EXPECT_EQ(window->statusText, L"Radio request failed");
}

TEST_F(WindowTest, ReadDialWithoutABackendOpensTheSettings) {
  // Notes whether the window counted the settings as open while the dialog showed.
  class SettingsWatch final : public wxModalDialogHook {
   public:
    explicit SettingsWatch(const MainWindow& window) : window(window) { Register(); }
    ~SettingsWatch() override { Unregister(); }
    int Enter(wxDialog* dialog) override {
      if (dialog->GetTitle() == "Settings") openWhileShown = window.settingsOpen;
      return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
    const MainWindow& window;
    bool openWhileShown = false;
  } watch(*window);
  window.command(CommandId::ReadDial);
  EXPECT_TRUE(watch.openWhileShown);
  EXPECT_FALSE(window->settingsOpen);
  EXPECT_FALSE(window->catRequest.valid());
  // A tune with no backend does nothing at all.
  window->qsy(14'025'000, &*window);
  EXPECT_FALSE(window->catRequest.valid());
}

TEST_F(WindowTest, N1mmIsReadOnly) {
  const std::uint16_t port = freeLoopbackPort();
  applyEdited([&](AppSettings& s) {
    s.radio.backend = RadioBackend::N1mmUdp;
    s.radio.n1mmPort = port;
  });
  window->qsy(14'025'000, &*window);
  EXPECT_FALSE(window->catRequest.valid());
  EXPECT_FALSE(window->qsyPending);
  try {
    window->request(14'025'000, false, false);
    ADD_FAILURE() << "a tune went through";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "N1MM UDP Broadcast is read-only.");
  }
  // Read dial polls the listener at once.
  window.command(CommandId::ReadDial);
  EXPECT_TRUE(window->n1mm != nullptr);
  EXPECT_FALSE(window->catRequest.valid());
  EXPECT_FALSE(window->GetMenuBar()->IsEnabled(CommandId::TuneAt));
}

// A receiver that runs on a scripted capture, so that no sound card is needed.
class RunningWindow : public WindowTest {
 protected:
  void runOn(ReceiverMode mode) {
    applyEdited([&](AppSettings& s) {
      s.mode = mode;
      s.pitch = 0;
      s.centerHz = 14'000'000;
    });
    const bool iq = !audioMode(mode);
    window->receiver.start(-1, mode, window->decoderRange(), decoderLimit(window->settings.misc),
                           AudioSource::RecordingDevice, L"", 48000,
                           std::make_unique<FakeCapture>(script, iq ? 2 : 1));
    ASSERT_TRUE(window->running());
  }

  std::shared_ptr<FakeCaptureScript> script = std::make_shared<FakeCaptureScript>();
};

TEST_F(RunningWindow, ARangeOnlyChangeRetunesTheRunningDecoder) {
  runOn(ReceiverMode::SdrIq);
  const std::uint64_t pinned = window->receiver.pinDecoder(300);
  ASSERT_NE(pinned, 0u);
  const std::uint64_t generation = window->receiver.generation;
  applyEdited([](AppSettings& s) { s.centerHz = 14'002'000; });
  EXPECT_FALSE(script->destroyed);
  EXPECT_EQ(window->receiver.generation, generation);
  const std::vector<Channel> channels = window->receiver.channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].id, pinned);
  EXPECT_NEAR(channels[0].frequency, 300 - 2000, 8);
}

TEST_F(RunningWindow, AnInputChangeWhileRunningRestartsTheReceiver) {
  TciTestServer server;
  runOn(ReceiverMode::SdrIq);
  applyEdited([&](AppSettings& s) {
    s.mode = ReceiverMode::TciAudio;
    s.tci.host = "127.0.0.1";
    s.tci.port = server.port();
  });
  // The old input is closed and the new one is being connected.
  EXPECT_TRUE(script->destroyed);
  EXPECT_FALSE(window->running());
  EXPECT_TRUE(window->pendingTci != nullptr);
  EXPECT_TRUE(window->statusText.empty());
  EXPECT_TRUE(pumpUntil([&] { return server.connected(); }));
}

TEST_F(RunningWindow, FollowVfoPinsTheDialOnceItIsRead) {
  RunningRigctld rig;
  runOn(ReceiverMode::Audio);
  applyEdited([&](AppSettings& s) { useRig(s, rig.port()); });
  window->setVfoFollow(true);
  EXPECT_TRUE(window->followVfoButton->GetValue());
  EXPECT_FALSE(window->qsyButton->IsEnabled());
  // The loop reads the dial by itself and the pin lands on it.
  ASSERT_TRUE(pumpUntil([&] { return window->pin && window->pin->rfHz == dummyRigStartHz; },
                        std::chrono::seconds(20)));
  // With no pitch the dial is offset 0, below the audio band.
  EXPECT_EQ(window->pinnedOffset(), std::optional<int>{});
  window->setVfoFollow(false);
  EXPECT_FALSE(window->followVfoButton->GetValue());
  EXPECT_FALSE(window->pin);
}

TEST_F(RunningWindow, TheDialShownFollowsTheLastCatResultWhenTheRadioGoesAndComesBack) {
  RunningRigctld rig;
  runOn(ReceiverMode::Audio);
  applyEdited([&](AppSettings& s) {
    useRig(s, rig.port());
    // Spots need the dial: the loop reads it by itself every second.
    s.network.telnet = true;
    s.network.port = network_test::freePort();
  });
  const auto collected = [&] { return !window->catRequest.valid(); };
  const auto dialKnown = [&] {
    return collected() && !window->catError && window->dialHz == dummyRigStartHz;
  };
  // rigctld drops a read now and then: the loop reads again.
  ASSERT_TRUE(pumpUntil(dialKnown, 30s));
  ASSERT_TRUE(pumpUntil(collected));
  window.command(CommandId::ReadDial);
  ASSERT_TRUE(pumpUntil(dialKnown, 30s));
  EXPECT_EQ(window.field(2), "Dial ready");

  // The radio goes away: the next automatic read fails without a word, and the dial that was
  // read before is no longer claimed, neither on the button nor as "Dial ready".
  rig.stop();
  ASSERT_TRUE(pumpUntil([&] { return collected() && window->catError; }, 30s));
  EXPECT_EQ(window.field(2), "rigctld");
  EXPECT_EQ(window->readDialButton->GetLabel(), "Read dial");

  // The operator reads the dial and hears of the failure.
  window.command(CommandId::ReadDial);
  ASSERT_TRUE(awaitCatResult());
  ASSERT_TRUE(pumpUntil([&] { return !boxes.shown.empty(); }));
  EXPECT_EQ(boxes.shown.back().title, "CAT control");
  EXPECT_EQ(window.field(2), "Radio request failed");
  EXPECT_EQ(window->readDialButton->GetLabel(), "Read dial");
  EXPECT_EQ(window->rfOrigin(), 0) << "the dial counts as unknown";
  saveScreenshot(*window, "radio_dial_read_failed");

  // The radio comes back: the next automatic read succeeds, and the failure is no longer told.
  rig.restart();
  ASSERT_TRUE(pumpUntil(dialKnown, 30s));
  EXPECT_EQ(window.field(2), "rigctld");
  EXPECT_EQ(window->readDialButton->GetLabel(), "145000.000 kHz");
  EXPECT_EQ(window->rfOrigin(), dummyRigStartHz);
  saveScreenshot(*window, "radio_dial_back");
}

TEST_F(RunningWindow, AFailedRestartStopsTheReceiverAndKeepsTheNewSettings) {
  runOn(ReceiverMode::SdrIq);
  AppSettings next = window->settings;
  next.mode = ReceiverMode::Audio;
  next.audioSource = AudioSource::RecordingDevice;
  next.inputName = L"No Such Sound Card";
  // The dialog closes normally: the failure goes to the status bar, not to the dialog.
  EXPECT_NO_THROW(window->apply(next));
  EXPECT_TRUE(script->destroyed);
  EXPECT_FALSE(window->receiverActive());
  EXPECT_TRUE(window->channels.empty());
  EXPECT_EQ(window.field(0), "Receiver stopped");
  EXPECT_EQ(window.field(2), "The selected recording device is unavailable.");
  EXPECT_EQ(window->settings, next);
  EXPECT_EQ(readAppSettings(*openSettingsFile(folder.dataFolder()).config), next)
      << "saved on disk";
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RunningWindow, TheSameChangeWhileStoppedOnlyAdoptsIt) {
  applyEdited([](AppSettings& s) { s.audioSource = AudioSource::DesktopPlayback; });
  EXPECT_FALSE(window->running());
  EXPECT_EQ(window->settings.audioSource, AudioSource::DesktopPlayback);
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WindowTest, AFailedSaveKeepsTheOldSettingsAndTelnetServer) {
  const int oldPort = network_test::freePort();
  applyEdited([&](AppSettings& s) {
    s.network.telnet = true;
    s.network.port = oldPort;
  });
  ASSERT_TRUE(window->network.listening());
  const AppSettings old = window->settings;
  // The settings file cannot be replaced: a folder stands in its place (permissions do not stop
  // the root user that tests may run as).
  const std::filesystem::path ini = folder.dataFolder() / "settings.ini";
  std::filesystem::remove(ini);
  std::filesystem::create_directories(ini / "blocker");

  const int newPort = network_test::freePort();
  try {
    applyEdited([&](AppSettings& s) {
      s.network.port = newPort;
      s.radio.port = 4999;
    });
    ADD_FAILURE() << "the save did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Could not save settings.\nCould not write the settings file " + ini.string() + " (" +
                  std::make_error_code(std::errc::is_a_directory).message() + ").");
  }
  EXPECT_EQ(window->settings, old);
  EXPECT_EQ(readAppSettings(*window->config), old);
  // Still listening on the old port, not on the new one.
  EXPECT_TRUE(window->network.listening());
  const network_test::TestClient oldClient(oldPort);
  EXPECT_FALSE(oldClient.peerClosed);
  const network_test::TestClient newClient(newPort);
  EXPECT_TRUE(newClient.peerClosed);
}

TEST_F(WindowTest, AMissingNamedCallsignFileChangesNothing) {
  applyEdited([](AppSettings& s) { s.pitch = 700; });
  const AppSettings old = window->settings;
  const std::filesystem::path ini = folder.dataFolder() / "settings.ini";
  const std::string saved = fileText(ini);
  try {
    applyEdited([&](AppSettings& s) {
      s.calls.masterFile = (folder.path() / "missing.txt").wstring();
      s.pitch = 800;
    });
    ADD_FAILURE() << "the missing list was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The selected callsign database could not be opened.");
  }
  EXPECT_EQ(window->settings, old);
  EXPECT_EQ(fileText(ini), saved);
}

class LoggerWindow : public WindowTest {
 protected:
  LoggerWindow() {
    applyEdited([&](AppSettings& s) {
      s.network.telnet = true;
      s.network.commands = true;
      s.network.port = port;
    });
    logger = std::make_unique<TelnetLogger>(port, window->settings.station, "K1TEST");
  }

  int port = network_test::freePort();
  std::unique_ptr<TelnetLogger> logger;
};

TEST_F(LoggerWindow, EveryLineGetsItsReplyOverTelnet) {
  struct Line {
    const char* line;
    const char* reply;
  };
  const Line lines[] = {
      {"DOVUZIR/SETT", "SETT: vlNormal 0.0-0.0"},
      {"dovuzir/sett", "SETT: vlNormal 0.0-0.0"},
      {"DOVUZIR/SETT NOW", "Unknown DOVUZIR command."},
      {"DOVUZIR/START NOW", "Unknown DOVUZIR command."},
      {"DOVUZIR/RESET", "Unknown DOVUZIR command."},
      {"DOVUZIR/QSY", "Invalid frequency."},
      {"DOVUZIR/QSY FOURTEEN", "Invalid frequency."},
      {"DOVUZIR/QSY 0", "Invalid frequency."},
      {"DOVUZIR/QSY 0.0005", "Invalid frequency."},
      {"DOVUZIR/QSY 100000000.1", "Invalid frequency."},
      {"DOVUZIR/QSY 14025 NOW", "Usage: DOVUZIR/QSY <kHz>"},
      {"DOVUZIR/QSY 14025", "CAT is disabled."},
      {"DOVUZIR/LO_FREQ 7000000", "Select SDR I/Q (IF) to set the center frequency."},
      {"DOVUZIR/STATUS DL1ABC", "Invalid frequency."},
      {"DOVUZIR/STATUS DL1ABC 14025 WORKED",
       "Usage: DOVUZIR/STATUS <callsign> <kHz> <DUPE|NEWCTY|BNDCTY|NOTCFM>"},
      {"DOVUZIR/STATUS DL1ABC 14025.2 DUPE", ""},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.line);
    EXPECT_EQ(logger->ask(l.line), l.reply);
  }
  ASSERT_EQ(window->loggerStatus.size(), 1u);
  EXPECT_EQ(window->loggerStatus.at("DL1ABC").hz, 14'025'200);
  EXPECT_EQ(window->loggerStatus.at("DL1ABC").color, 0x57666Cu);

  window->settingsOpen = true;
  EXPECT_EQ(logger->ask("DOVUZIR/SETT"), "Settings are open.");
  EXPECT_EQ(logger->ask("DOVUZIR/HELLO"), "Settings are open.");
  window->settingsOpen = false;

  // Logger statuses go with the commands.
  applyEdited([](AppSettings& s) { s.network.commands = false; });
  EXPECT_TRUE(window->loggerStatus.empty());
}

TEST_F(LoggerWindow, QsyTunesRigctld) {
  RunningRigctld rig;
  applyEdited([&](AppSettings& s) { useRig(s, rig.port()); });
  // rigctld drops a connection now and then: each exchange is tried again, a few times at most.
  for (int attempt = 0; attempt < 3 && rig.dial() != 7'030'500; ++attempt) {
    EXPECT_EQ(logger->ask("DOVUZIR/QSY 7030.5"), "");
    ASSERT_TRUE(awaitCatResult());
  }
  EXPECT_EQ(rig.dial(), 7'030'500);
  // The origin follows the next dial read; SETT then reports the band around it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    boxes.shown.clear();
    window.command(CommandId::ReadDial);
    ASSERT_TRUE(awaitCatResult());
    if (!window->catError) break;
  }
  EXPECT_EQ(logger->ask("DOVUZIR/SETT"), "SETT: vlNormal 7030.0-7032.9");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LoggerWindow, AHangingRadioDoesNotHoldUpTheWindow) {
  SilentRadio radio;
  applyEdited([&](AppSettings& s) { useRig(s, radio.port()); });
  // The radio keeps a request waiting until the program gives up on it, two seconds on. A busy
  // machine may take longer than that over the two questions: then the answers say nothing, and
  // the request is made again until both questions fall within its wait.
  constexpr int attempts = 5;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    boxes.shown.clear();
    window->request(0, true, false);
    // The loop keeps serving the telnet port while the request waits for the radio.
    const std::string tune = logger->ask("DOVUZIR/QSY 7030");
    const std::string sett = logger->ask("DOVUZIR/SETT");
    const bool waitedThroughout = window->catRequest.valid();
    ASSERT_TRUE(awaitCatResult());
    if (!waitedThroughout) continue;
    EXPECT_EQ(tune, "CAT request in progress.");
    EXPECT_EQ(sett, "SETT: vlNormal 0.0-0.0");
    EXPECT_TRUE(window->catError);
    EXPECT_TRUE(boxes.shown.empty());
    return;
  }
  FAIL() << "the request never waited through both questions";
}

TEST_F(LoggerWindow, QsyTunesTheTciTransceiver) {
  TciTestServer server;
  applyEdited([&](AppSettings& s) {
    s.mode = ReceiverMode::TciAudio;
    s.tci.host = "127.0.0.1";
    s.tci.port = server.port();
    s.tci.afSampleRate = 12000;
  });
  EXPECT_EQ(logger->ask("DOVUZIR/QSY 7030"), "Start the TCI receiver before tuning.");
  EXPECT_EQ(logger->ask("DOVUZIR/START"), "");
  ASSERT_TRUE(pumpUntil([&] {
    const auto texts = server.received();
    return std::find(texts.begin(), texts.end(), "AUDIO_START:0;") != texts.end();
  }));
  TciTestFrameHeader header;
  header.sampleRate = 12000;
  const std::vector<float> silence(1024, 0.0f);
  header.length = static_cast<std::uint32_t>(silence.size());
  server.sendBinary(tciTestFrame(header, float32Payload(silence)));
  ASSERT_TRUE(pumpUntil([&] { return window->tciCapture() != nullptr; }));
  EXPECT_EQ(logger->ask("DOVUZIR/QSY 7030"), "");
  EXPECT_TRUE(pumpUntil([&] {
    const auto texts = server.received();
    return std::find(texts.begin(), texts.end(), "VFO:0,0,7030000;") != texts.end();
  }));
  EXPECT_EQ(logger->ask("DOVUZIR/STOP"), "");
  EXPECT_FALSE(window->running());
}

}  // namespace
}  // namespace kestrune::test
