/*
 * Implements the socket test helpers on Linux: a loopback client built on raw POSIX calls, and a
 * fixture whose waits poll the server, give the client up to 2 ms to collect, and repeat until the
 * expected bytes arrive, the peer closes or 5 seconds pass. Ports that another test process takes
 * first are retried. Prompts use the fake clocks' default time, so they match only while a test
 * leaves the UTC clock alone.
 */
#include "network_test_support.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "network/cluster_text.h"
#include "settings/callsign_rules.h"

namespace kestrune::network_test {

namespace {

// Safety bound for waits on real sockets; a passing test never comes near it.
constexpr auto giveUp = seconds{5};
constexpr auto step = milliseconds{2};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; closing the
// socket frees it again, so another process can take it first, which configure retries.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Matches the server's exact message, so any change to that text stops configure from retrying.
bool listenerNotOpened(const std::exception& error) {
  return std::string(error.what()) ==
         "Could not open the Telnet listener. Check its address and port.";
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TestClient::TestClient(int port, int receiveBuffer) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A refused connection counts as a closed peer, so collect and the fixture's waits return at
    // once.
    peerClosed = true;
  }
}

TestClient::~TestClient() { close(); }

void TestClient::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void TestClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; after a
    // partial send the loop sends the rest.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      ADD_FAILURE() << "send failed: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::size_t TestClient::unacknowledged() const {
  int queued = 0;
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0) return 0;
  return static_cast<std::size_t>(queued);
}

void TestClient::collect(milliseconds wait) {
  if (fd < 0 || peerClosed) return;
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[65536];
  // Each call reads once, at most 64 KiB, so callers loop for more. A return of 0 is an orderly
  // close, and any error other than would-block also marks the peer closed.
  const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (count > 0) {
    received.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    peerClosed = true;
  }
}

ClusterTest::ClusterTest() = default;

NetworkSettings ClusterTest::telnetSettings() {
  NetworkSettings result;
  result.telnet = true;
  result.port = freePort();
  return result;
}

void ClusterTest::configure() {
  // Tests run in parallel processes: a port found free may have been taken since.
  constexpr int attempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      net.configure(settings, station);
      return;
    } catch (const std::runtime_error& error) {
      // The error is rethrown when the failure is of another kind, on the fifth attempt, or when
      // the server is listening anyway, since then the port is not at fault.
      if (!listenerNotOpened(error) || attempt == attempts || net.listening()) throw;
      settings.port = freePort();
    }
  }
}

std::string ClusterTest::take(TestClient& client, std::size_t count) {
  const auto deadline = steady_clock::now() + giveUp;
  while (client.received.size() < count && !client.peerClosed && steady_clock::now() < deadline) {
    net.poll(handler);
    client.collect(step);
  }
  const std::string taken = client.received.substr(0, count);
  client.received.erase(0, taken.size());
  return taken;
}

bool ClusterTest::awaitClose(TestClient& client) {
  const auto deadline = steady_clock::now() + giveUp;
  while (!client.peerClosed && steady_clock::now() < deadline) {
    net.poll(handler);
    client.collect(step);
  }
  return client.peerClosed;
}

void ClusterTest::login(TestClient& client, const std::string& call) {
  take(client, greetingText(station).size());
  client.send(call + "\r\n");
  if (settings.requirePassword) {
    // The password request and the reply to the password each carry three telnet command bytes,
    // which must be taken before the prompt.
    const std::string request = "\xff\xfb\x01Please enter your password: ";
    ASSERT_EQ(take(client, request.size()), request);
    client.send(settings.password + "\r\n");
    ASSERT_EQ(take(client, 3), "\xff\xfc\x01");
  }
  const std::string prompt = promptFor(normalizeCall(call));
  ASSERT_EQ(take(client, prompt.size()), prompt);
}

std::string ClusterTest::ask(TestClient& client, const std::string& line) {
  // The probe follows the line, so the server's answer to it, `here`, arrives after the whole
  // reply and marks its end.
  client.send(line + "\r\n\xff\xf6");
  const auto deadline = steady_clock::now() + giveUp;
  while (!client.received.ends_with(here) && !client.peerClosed && steady_clock::now() < deadline) {
    net.poll(handler);
    client.collect(step);
  }
  std::string reply = client.received;
  client.received.clear();
  if (reply.ends_with(here)) reply.erase(reply.size() - here.size());
  return reply;
}

bool ClusterTest::pollUntil(const std::function<bool()>& done) {
  const auto deadline = steady_clock::now() + giveUp;
  while (!done()) {
    if (steady_clock::now() >= deadline) return false;
    net.poll(handler);
    // Sleeps instead of collecting, since done() may depend on socket events that reach the server
    // in real time.
    std::this_thread::sleep_for(step);
  }
  return true;
}

void ClusterTest::pollTimes(int count) {
  for (int i = 0; i < count; ++i) net.poll(handler);
}

std::string promptFor(const std::string& call) { return promptText(call, exampleTime); }

}  // namespace kestrune::network_test
