/*
 * Tests that radioFrequency rejects bad requests before touching the network. Tripwire is a
 * loopback listener that nobody serves, and its port goes into the radio settings. Any connection
 * attempt stays queued there, so touched() finds it afterwards. Cases cover unknown and read-only
 * backends, negative targets, and an OmniRig backend that cannot be opened.
 */
#include "radio/radio_frequency.h"

#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {
namespace {

constexpr RadioHz tuned = 14025000;

// A loopback TCP listener that nobody serves; it tells whether anything connected to it.
class Tripwire {
 public:
  Tripwire() {
    // Non-blocking so touched() can accept without waiting when nothing connected; binding port 0
    // lets the kernel choose, and getsockname reads the port back.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
  }
  ~Tripwire() { ::close(fd); }
  Tripwire(const Tripwire&) = delete;
  Tripwire& operator=(const Tripwire&) = delete;

  std::uint16_t port() const { return boundPort; }
  // A loopback connect completes before it returns, so a waiting connection is visible here.
  bool touched() const {
    // Each call takes at most one queued connection.
    const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      ::close(connection);
    }
    return connection >= 0;
  }

 private:
  int fd = -1;
  std::uint16_t boundPort = 0;
};

TEST(RadioFrequency, BackendsWithoutCatFailAtOnceWithoutNetwork) {
  const Tripwire tripwire;
  const std::pair<RadioBackend, std::string> cases[] = {
      {RadioBackend::None, "Select a radio backend in Settings first."},
      {static_cast<RadioBackend>(5), "Select a radio backend in Settings first."},
      {static_cast<RadioBackend>(-1), "Select a radio backend in Settings first."},
      {RadioBackend::N1mmUdp, "N1MM UDP Broadcast is read-only."},
  };
  for (const auto& [backend, message] : cases) {
    // The message is the same for every target, negative included, so the backend check comes
    // before the target check.
    for (const RadioHz target : {RadioHz{0}, tuned, RadioHz{-1}}) {
      EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(backend, tripwire.port()), target); }),
                message)
          << static_cast<int>(backend) << " " << target;
    }
  }
  EXPECT_FALSE(tripwire.touched());
}

TEST(RadioFrequency, NegativeTargetsNeverReachTheRadio) {
  const Tripwire tripwire;
  // Negative targets are refused for each tunable backend before any connection is attempted.
  for (const RadioBackend backend :
       {RadioBackend::Rigctld, RadioBackend::Flrig, RadioBackend::OmniRig}) {
    EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(backend, tripwire.port()), -tuned); }),
              "The radio cannot be tuned to a negative frequency.")
        << static_cast<int>(backend);
  }
  EXPECT_FALSE(tripwire.touched());
}

TEST(RadioFrequency, OmniRigCannotBeOpenedOnThisSystem) {
  // Both reading (0) and tuning give the open error.
  for (const RadioHz target : {RadioHz{0}, tuned}) {
    EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(RadioBackend::OmniRig, 0), target); }),
              "Could not open OmniRig. Install and configure OmniRig first.");
  }
}

}  // namespace
}  // namespace kestrune
