// The settings dialog's network buttons as the operator meets them: the CAT test, the TCI spot
// test and the Super Check Partial update, against real peers, with their boxes recorded.
#include "settings_ui/settings_dialog.h"
#include "settings_ui/settings_page_index.h"

#include "dialog_harness.h"
#include "gui_test.h"
#include "loopback_peer.h"
#include "n1mm_broadcaster.h"
#include "radio/n1mm_radio.h"
#include "radio_test_support.h"
#include "running_rigctld.h"
#include "scp_test_peer.h"
#include "tci_test_server.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using namespace kestrune::test;

// What BoxRecorder keeps of each message box, for the tests to compare.
struct Box {
  wxString title;
  wxString message;
  long icon = 0;
  bool progressShown = false;  // a progress window was still open when the box came
};

// Records message boxes instead of showing them, and whether a progress window was up then.
class BoxRecorder : public wxModalDialogHook {
 public:
  // While registered, the toolkit calls Enter before showing any modal dialog; unregistering in
  // the destructor lets later tests show real dialogs again.
  BoxRecorder() { Register(); }
  ~BoxRecorder() override { Unregister(); }

  std::vector<Box> boxes;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    // wxID_NONE lets any dialog that is not a message box show as usual.
    if (box == nullptr) return wxID_NONE;
    bool progress = false;
    // A progress window still among the top-level windows means the box came before the progress
    // was closed.
    for (wxWindow* window : wxTopLevelWindows) {
      progress = progress || dynamic_cast<wxGenericProgressDialog*>(window) != nullptr;
    }
    boxes.push_back({box->GetCaption(), box->GetMessage(),
                     box->GetMessageDialogStyle() & wxICON_MASK, progress});
    // Any value but wxID_NONE stops the box from showing, and ShowModal returns it as if the
    // operator had pressed OK.
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

class ConnectionActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // A shown dialog stands in for the settings dialog as the parent of every box and progress
    // window.
    owner = new wxDialog(nullptr, wxID_ANY, "Settings");
    owner->Show();
  }
  void TearDown() override {
    // wxWidgets deletes a destroyed top-level window only later, at idle time, which is why
    // pumpEvents follows.
    owner->Destroy();
    pumpEvents();
  }

  // Runs the CAT test; a connection that rigctld dropped unread is tried again, as the CAT tests
  // do (the program never retries).
  Box catTest(const RadioSettings& radio) {
    // Each try records its boxes afresh, and only the first box counts; at(0) throws when a try
    // showed none, failing the test. After six dropped connections an empty Box comes back, and
    // the caller's checks fail on it.
    for (int attempt = 0; attempt < 6; ++attempt) {
      BoxRecorder recorder;
      // The first callback counts requests to focus the host field, and the second keeps every
      // RadioSettings handed over for release, across all tries.
      connectionActions().catTest(
          *owner, radio, [this] { ++hostFocused; },
          [this](const RadioSettings& r) { released.push_back(r); });
      const Box box = recorder.boxes.at(0);
      if (box.message != "No complete response from rigctld." &&
          box.message != "Could not send the rigctld command.") {
        return box;
      }
    }
    return {};
  }

  wxDialog* owner = nullptr;
  int hostFocused = 0;
  std::vector<RadioSettings> released;
};

TEST_F(ConnectionActions, CatTestShowsTheReceiveFrequency) {
  RunningRigctld rigctld;
  // 14025000 is the frequency that the box is expected to show as 14025.000 kHz.
  RunningRigctld::call(rigctld.settings(), 14025000);
  const Box box = catTest(rigctld.settings());
  EXPECT_EQ(box.title, "CAT test");
  EXPECT_EQ(box.message, "Receive frequency: 14025.000 kHz");
  EXPECT_EQ(box.icon, wxICON_INFORMATION);
  EXPECT_FALSE(box.progressShown);
  ASSERT_FALSE(released.empty());
  // released keeps every try's settings, so the last one is compared.
  EXPECT_EQ(released.back(), rigctld.settings());
}

TEST_F(ConnectionActions, CatTestWithoutHostFocusesItAndStartsNothing) {
  // An empty host is refused before any connection: no release, and one focus request for the host
  // field.
  const Box box = catTest(radioAt(RadioBackend::Flrig, 12345, L""));
  EXPECT_EQ(box.title, "CAT test");
  EXPECT_EQ(box.message, "Enter the CAT server host.");
  EXPECT_EQ(box.icon, wxICON_EXCLAMATION);
  EXPECT_FALSE(box.progressShown);
  EXPECT_EQ(hostFocused, 1);
  EXPECT_TRUE(released.empty()) << "the main window's N1MM listener must stay untouched";
}

TEST_F(ConnectionActions, CatTestOfAnUnreachableRadioGivesItsMessage) {
  const Box box = catTest(radioAt(RadioBackend::Rigctld, freeLoopbackPort()));
  EXPECT_EQ(box.message, "Could not connect to rigctld.");
  EXPECT_EQ(box.icon, wxICON_EXCLAMATION);
  // One release only, because "Could not connect" is not among the messages that catTest tries
  // again.
  EXPECT_EQ(released.size(), 1u);
}

TEST_F(ConnectionActions, SpotTestReportsAReadyServerAndAnUnusableEndpoint) {
  TciTestServer server;
  BoxRecorder recorder;
  connectionActions().spotTest(*owner, TciEndpoint{"127.0.0.1", server.port()});
  connectionActions().spotTest(*owner, TciEndpoint{"", server.port()});
  // One box for each call, both while the same recorder lives.
  ASSERT_EQ(recorder.boxes.size(), 2u);
  EXPECT_EQ(recorder.boxes[0].title, "Test connection");
  EXPECT_EQ(recorder.boxes[0].message, "The TCI server is ready.");
  EXPECT_EQ(recorder.boxes[0].icon, wxICON_INFORMATION);
  EXPECT_EQ(recorder.boxes[1].message, "Enter a TCI host name or IP address and port.");
  EXPECT_EQ(recorder.boxes[1].icon, wxICON_EXCLAMATION);
}

// Whether nothing holds the UDP port: a socket without address reuse binds it only then.
bool udpPortFree(std::uint16_t port) {
  // Without SO_REUSEADDR, binding the wildcard address fails while another socket holds the port;
  // a socket that could not be made also counts as a taken port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// N1MM Logger+ broadcasting its radio info over and over, as it does, until the object goes.
class N1mmLogger {
 public:
  // The lambda takes port and datagram by copy, so the thread needs nothing from the caller once
  // it starts.
  N1mmLogger(std::uint16_t port, const std::string& datagram)
      : sender([this, port, datagram] {
          Broadcaster broadcaster(port);
          // A send every 20 ms lets a listener bound at any moment hear the datagram soon after.
          while (!stopped) {
            broadcaster.send(datagram);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~N1mmLogger() {
    // Once stopped is set, the loop ends after at most one more send and sleep, and join then
    // waits for it.
    stopped = true;
    sender.join();
  }
  N1mmLogger(const N1mmLogger&) = delete;
  N1mmLogger& operator=(const N1mmLogger&) = delete;

 private:
  // Declared before sender, so it is initialised before the thread that reads it starts.
  std::atomic<bool> stopped = false;
  std::thread sender;
};

// The CAT page's "Test" with the N1MM backend, on the port where the main window listens: the
// dialog has the main window close its listener first, then hears N1MM's broadcast itself.
TEST(CatTestButton, N1mmReleasesTheMainListenerAndShowsTheBroadcastDial) {
  AppSettings settings;
  settings.radio.backend = RadioBackend::N1mmUdp;
  settings.radio.n1mmPort = freeUdpPort();
  settings.radio.n1mmRadio = 2;
  // optional, so the release callback can close the main listener and free the port while the test
  // goes on.
  std::optional<N1mmRadio> mainListener(std::in_place, settings.radio);
  // Radio 2 matches settings.radio.n1mmRadio, so the dialog is expected to take this broadcast's
  // frequency for the box.
  N1mmLogger logger(settings.radio.n1mmPort, radioInfo("1402500", 2));

  DialogHarness harness;
  harness.actions = connectionActions();
  bool freeOnRelease = false;
  // The port is checked at the moment of release: free then means the dialog had not yet bound it
  // itself.
  harness.recorder.onRelease = [&](const RadioSettings&) {
    mainListener.reset();
    freeOnRelease = udpPortFree(settings.radio.n1mmPort);
  };
  // Inside the dialog, the script opens the CAT page, presses Test and cancels; the harness
  // records the box that Test shows.
  harness.script.then([](wxDialog& dialog) {
    showPage(dialog, static_cast<int>(SettingsPage::Cat));
    click(namedAs<wxButton>(dialog, "Test"));
    pressCancel(dialog);
  });
  harness.run(settings);

  ASSERT_EQ(harness.recorder.released.size(), 1u);
  EXPECT_EQ(harness.recorder.released[0], settings.radio);
  EXPECT_TRUE(freeOnRelease) << "the dialog listened before the main window let the port go";
  ASSERT_EQ(harness.script.boxes().size(), 1u);
  const RecordedBox& box = harness.script.boxes()[0];
  EXPECT_EQ(box.title, "CAT test");
  EXPECT_EQ(box.message, "Receive frequency: 14025.000 kHz");
  EXPECT_EQ(box.style & wxICON_MASK, wxICON_INFORMATION);
}

class ScpUpdate : public ConnectionActions {
 protected:
  // One set of test authorities serves every test of the suite, and each endpoint trusts its
  // ca.pem.
  static void SetUpTestSuite() { authorities = new TestAuthorities; }
  static void TearDownTestSuite() { delete authorities; }

  ScpEndpoint endpointOf(const ScpTestServer& server) const {
    return ScpEndpoint{"127.0.0.1", server.port(), authorities->folder() / "ca.pem"};
  }

  static inline TestAuthorities* authorities = nullptr;
};

TEST_F(ScpUpdate, InstallsTheListAndReportsOnlyAFailure) {
  DialogHarness harness;
  const std::filesystem::path scp = harness.dataFolder.path() / "SuperCheckPartial.scp";
  // The old list differs from fresh, so the byte check below tells whether the update replaced it.
  writeFile(scp, callList(1100));
  int changed = 0;
  int statusShown = 0;
  const std::string fresh = callList(1000);
  {
    // The inner scope closes the server and the recorder before the checks that follow.
    ScpTestServer server(*authorities, "ok", fresh);
    BoxRecorder recorder;
    connectionActions(endpointOf(server))
        .scpUpdate(
            *owner, harness.scpPath, [&] { ++changed; }, [&] { ++statusShown; });
    // A successful update shows no box and reports only through the two callbacks.
    EXPECT_TRUE(recorder.boxes.empty());
  }
  EXPECT_EQ(fileBytes(scp), fresh);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(statusShown, 1);

  // A server answering "missing" gives one warning box, leaves both counters unchanged and leaves
  // the installed list as it was.
  ScpTestServer missing(*authorities, "missing", fresh);
  BoxRecorder recorder;
  connectionActions(endpointOf(missing))
      .scpUpdate(
          *owner, harness.scpPath, [&] { ++changed; }, [&] { ++statusShown; });
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].title, "Super Check Partial");
  EXPECT_EQ(recorder.boxes[0].message,
            "Super Check Partial returned an unsuccessful HTTP response.");
  EXPECT_EQ(recorder.boxes[0].icon, wxICON_EXCLAMATION);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(statusShown, 1);
  EXPECT_EQ(fileBytes(scp), fresh);
}

TEST_F(ScpUpdate, ANewListTakesEffectEvenWhenTheDialogIsCancelled) {
  DialogHarness harness;
  ScpTestServer server(*authorities, "ok", callList(1000));
  harness.actions = connectionActions(endpointOf(server));
  harness.script.then([](wxDialog& dialog) {
    showPage(dialog, static_cast<int>(SettingsPage::Calls));
    click(namedAs<wxButton>(dialog, "Update"));
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
  // Cancelling applies no settings, yet the downloaded list is installed and announced once.
  EXPECT_EQ(harness.recorder.callListsChanged, 1);
  EXPECT_TRUE(harness.recorder.applied.empty());
  EXPECT_TRUE(std::filesystem::exists(harness.dataFolder.path() / "SuperCheckPartial.scp"));
}

}  // namespace
}  // namespace kestrune
