/*
 * Runs each desktop-audio entry point with the PulseAudio client pointed at a socket path in a new
 * temporary folder, and checks the exact text it reports. SetUp saves any earlier PULSE_SERVER
 * value before overriding it, and TearDown closes the listener, restores or unsets the variable
 * and removes the folder, so later tests see the environment unchanged. One test leaves the path
 * without any listener, so connecting is refused. The other binds a socket there that queues
 * connections but never answers, so the client waits until it gives up with a timeout.
 */
#include "capture_test_support.h"
#include "desktop_audio/desktop_audio.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

// Points the clients of this process at a socket in a fresh folder that no server answers.
class NoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable array;
    // `folder` then takes the created name.
    char pattern[] = "/tmp/kestrune-no-pulse-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    socketPath = folder / "native";
    // Saving before overwriting lets TearDown put back the process's own value; nullopt means the
    // variable was unset.
    if (const char* previous = ::getenv("PULSE_SERVER")) savedServer = previous;
    ::setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
  }

  void TearDown() override {
    // The listener stays -1 unless listenWithoutAnswering ran, so only a socket that was opened
    // gets closed.
    if (listener >= 0) ::close(listener);
    if (savedServer) {
      ::setenv("PULSE_SERVER", savedServer->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    // The error_code overload reports failure instead of throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A socket that takes connections into its queue and never answers them.
  void listenWithoutAnswering() {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `address` was zeroed and at most size - 1 bytes are copied, so sun_path stays
    // NUL-terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // With a backlog of 4 and no accept, the kernel queues the client's connection, so the connect
    // succeeds but no reply ever arrives.
    ASSERT_EQ(::listen(listener, 4), 0);
  }

  std::filesystem::path folder;
  std::filesystem::path socketPath;
  std::optional<std::string> savedServer;
  int listener = -1;
};

TEST_F(NoServer, EveryEntryPointSaysSo) {
  constexpr const char* refused =
      "Could not open the PulseAudio device list (PulseAudio error 6: Connection refused).";
  EXPECT_EQ(failureOf([] { desktopAudioOutputs(); }), refused);
  EXPECT_EQ(failureOf([] { openDesktopAudio(L"", 48000, 1); }), refused);
  // The application checks report "unavailable" as false and an empty list, while opening one
  // throws its own message, not the device-list one.
  EXPECT_FALSE(applicationAudioAvailable());
  EXPECT_TRUE(applicationAudioSources().empty());
  EXPECT_EQ(failureOf([] { openApplicationAudio(L"/usr/bin/paplay", 48000, 1); }),
            "Application audio capture requires a reachable PulseAudio server.");
}

TEST_F(NoServer, AServerThatNeverAnswersIsGivenUpOn) {
  listenWithoutAnswering();
  EXPECT_EQ(failureOf([] { desktopAudioOutputs(); }),
            "Could not open the PulseAudio device list (PulseAudio error 8: Timeout).");
}

}  // namespace
}  // namespace kestrune
