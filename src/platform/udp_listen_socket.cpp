/*
 * Opens a UDP listener on one IPv4 port and reads datagrams from it without blocking.
 * bindAnyAddress creates the socket and enables reuse and broadcast. It binds to every local
 * address and only then switches to non-blocking mode, mapping each step's failure to one
 * UdpOpenFailure. receive loops only to retry after signals.
 */
#include "platform/udp_listen_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {
namespace {

// Turns on one boolean socket-level option; false when the kernel refuses it.
bool enable(int fd, int option) {
  const int on = 1;
  return setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) == 0;
}

}  // namespace

UdpListenSocket::~UdpListenSocket() { close(); }

// The source is left at -1, so the descriptor is closed by exactly one owner.
UdpListenSocket::UdpListenSocket(UdpListenSocket&& other) noexcept : fd(other.fd) { other.fd = -1; }

UdpListenSocket& UdpListenSocket::operator=(UdpListenSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

void UdpListenSocket::close() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::variant<UdpListenSocket, UdpOpenFailure> UdpListenSocket::bindAnyAddress(std::uint16_t port) {
  UdpListenSocket listener(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // On each early return below, the listener's destructor closes the descriptor it already holds.
  if (listener.fd < 0) {
    return UdpOpenFailure::Socket;
  }
  if (!enable(listener.fd, SO_REUSEADDR) || !enable(listener.fd, SO_BROADCAST)) {
    return UdpOpenFailure::Configure;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // INADDR_ANY and the port are put in network byte order; INADDR_ANY receives on every local IPv4
  // address, broadcasts included.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return UdpOpenFailure::Bind;
  }
  const int flags = fcntl(listener.fd, F_GETFL);
  // Non-blocking mode is set only after binding succeeded and keeps the other status flags.
  if (flags < 0 || fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return UdpOpenFailure::Configure;
  }
  return listener;
}

UdpReceipt UdpListenSocket::receive(std::span<char> buffer) {
  for (;;) {
    // MSG_TRUNC makes the kernel report the datagram's real length, so a datagram that did not
    // fit is recognised and dropped instead of being read cut short.
    const ssize_t length = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (length >= 0) {
      const auto size = static_cast<std::size_t>(length);
      // E.g. a 5000-byte datagram read into a 4096-byte buffer reports 5000 here; it has already
      // left the queue, so it is reported as Oversize with size 0.
      if (size > buffer.size()) {
        return {UdpReceipt::Kind::Oversize, 0};
      }
      return {UdpReceipt::Kind::Datagram, size};
    }
    if (errno == EINTR) {
      continue;
    }
    // With nothing queued, the non-blocking recv fails with EAGAIN or EWOULDBLOCK, which is the
    // normal Empty result rather than a failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return {UdpReceipt::Kind::Empty, 0};
    }
    return {UdpReceipt::Kind::Failed, 0};
  }
}

}  // namespace kestrune
