/*
 * Runs a scripted TCP server on loopback for tests. The constructor binds and listens, then starts
 * a thread whose run loop accepts one connection at a time and hands it, wrapped in a
 * PeerConnection, to the script. Every read and wait in PeerConnection polls the connection
 * together with the read end of a stop pipe. The destructor writes once to that pipe, which wakes
 * both the accept loop and any script step before the thread is joined. freeLoopbackPort and
 * waitForListener are standalone helpers for picking a port and for waiting until a server is up.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kestrune {
namespace {

// No script step waits longer than this, so a broken test cannot hang.
constexpr std::chrono::milliseconds stepLimit{10000};

sockaddr_storage loopbackAddress(LoopbackFamily family, std::uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  if (family == LoopbackFamily::IPv4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    length = sizeof v6;
  }
  return storage;
}

// Reads back the port the kernel assigned to a bound socket; the family check picks the matching
// address layout to read it from.
std::uint16_t portOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return storage.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
}

}  // namespace

PeerConnection::~PeerConnection() {
  if (fd >= 0) {
    ::close(fd);
  }
}

// Returns true only when poll succeeded, the stop pipe is quiet and the connection reported
// something. A stop signal wins even if data is also ready. The reported event may be a hangup or
// an error rather than data, so callers find the close on their next recv.
bool PeerConnection::waitFor(short events, std::chrono::milliseconds limit) {
  pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  const int ready = ::poll(entries, 2, static_cast<int>(limit.count()));
  return ready > 0 && entries[1].revents == 0 && entries[0].revents != 0;
}

std::string PeerConnection::readUntil(std::string_view terminator) {
  std::string bytes;
  // Reads one byte at a time so nothing past the terminator is taken from the socket, and a later
  // read starts exactly at the next message.
  while (!bytes.ends_with(terminator) && waitFor(POLLIN, stepLimit)) {
    char c = 0;
    // recv gives 0 on an orderly close and -1 on error; both end the read with whatever has
    // arrived.
    if (::recv(fd, &c, 1, 0) != 1) {
      break;
    }
    bytes.push_back(c);
  }
  return bytes;
}

std::string PeerConnection::readHttpRequest() {
  // Only the exact form "Content-Length: " is recognised; without it the request is taken to have
  // no body.
  std::string request = readUntil("\r\n\r\n");
  const std::string key = "Content-Length: ";
  const std::size_t at = request.find(key);
  if (at == std::string::npos) {
    return request;
  }
  // strtoul stops at the CR, so "Content-Length: 12\r\n" yields 12, and exactly 12 body bytes are
  // then read unless the client closes, the peer stops or a step times out.
  std::size_t length = std::strtoul(request.c_str() + at + key.size(), nullptr, 10);
  while (length > 0 && waitFor(POLLIN, stepLimit)) {
    char c = 0;
    if (::recv(fd, &c, 1, 0) != 1) {
      break;
    }
    request.push_back(c);
    --length;
  }
  return request;
}

void PeerConnection::send(std::string_view bytes) {
  // Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed
  // connection into an error return instead of SIGPIPE, and any error silently ends the send.
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void PeerConnection::drip(std::string_view bytes, std::chrono::milliseconds interval) {
  for (const char c : bytes) {
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      return;
    }
    // Readable here means the client closed (or wrote more); either way the drip is over.
    if (waitFor(POLLIN, interval)) {
      return;
    }
    // waitFor returns false both on a plain timeout and when the peer is stopping, so this
    // zero-timeout poll tells the two apart.
    pollfd stop{stopFd, POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) {
      return;
    }
  }
}

// Discards anything the client still sends until recv reports close or error. It also returns
// after a step limit with nothing arriving, or when the peer is stopping.
void PeerConnection::waitForClose() {
  while (waitFor(POLLIN, stepLimit)) {
    char c = 0;
    if (::recv(fd, &c, 1, 0) <= 0) {
      return;
    }
  }
}

// Lingering with a zero timeout makes close drop unsent data and send a reset instead of a FIN.
void PeerConnection::reset() {
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  // Marks the descriptor closed so the destructor does not close it a second time.
  fd = -1;
}

LoopbackPeer::LoopbackPeer(Script script, LoopbackFamily family, std::uint16_t port)
    : script(std::move(script)) {
  listener =
      ::socket(family == LoopbackFamily::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_storage address = loopbackAddress(family, port, length);
  // Any failed step throws before the thread is started, and a constructor that throws runs no
  // destructor, so nothing ever joins a thread that never began.
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 || ::pipe2(stopFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("test peer cannot listen");
  }
  boundPort = portOf(listener);
  // Started last: run polls both the listener and the stop pipe, and both must already exist.
  thread = std::thread([this] { run(); });
}

// The byte written here is never read, so the pipe stays readable. It wakes the accept loop and
// makes every later waitFor in a running script return false. The join comes before the closes, so
// the thread never polls a closed descriptor.
LoopbackPeer::~LoopbackPeer() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopFds[1], &stop, 1);
  thread.join();
  ::close(listener);
  ::close(stopFds[0]);
  ::close(stopFds[1]);
}

void LoopbackPeer::run() {
  for (;;) {
    pollfd entries[2] = {{listener, POLLIN, 0}, {stopFds[0], POLLIN, 0}};
    // After EINTR, poll has not set any revents and both stay 0, so the checks below reach
    // continue and poll again; any other error ends the loop.
    if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    // Stop is checked before accept, so a connection still pending at shutdown is never served.
    if (entries[1].revents != 0) {
      return;
    }
    if (entries[0].revents == 0) {
      continue;
    }
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      continue;
    }
    {
      // The inner scope closes the connection before finished is counted, so served() counts only
      // scripts whose socket is already closed.
      PeerConnection peer(connection, stopFds[0]);
      script(peer);
    }
    ++finished;
  }
}

std::uint16_t freeLoopbackPort() {
  // Binding to port 0 makes the kernel pick an unused port; the socket is closed right away, so
  // the caller gets only the number.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_storage address = loopbackAddress(LoopbackFamily::IPv4, 0, length);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length);
  const std::uint16_t port = portOf(fd);
  ::close(fd);
  return port;
}

bool waitForListener(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  socklen_t length = 0;
  const sockaddr_storage address = loopbackAddress(LoopbackFamily::IPv4, port, length);
  // Each probe is a fresh blocking connect, retried every 20 ms. A successful probe is a real
  // connection that the listener will accept.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (up) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kestrune
