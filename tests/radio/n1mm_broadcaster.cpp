/*
 * Test helpers that play the sending side of radio-info datagrams: finding a free UDP port,
 * building a RadioInfo XML document, and a Broadcaster that sends from its own loopback socket to
 * a target port. settle is the tests' ordering barrier: it sends a one-byte marker to the
 * Broadcaster's own address and blocks until it can read it back.
 */
#include "n1mm_broadcaster.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {
namespace {

sockaddr_in loopbackAt(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

// The address is left zeroed, so the socket binds to the wildcard address and port 0, and the
// kernel picks a port free on every local address.
std::uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const std::uint16_t port = boundPort(fd);
  ::close(fd);
  return port;
}

// Fields are inserted as given without XML escaping, which lets tests pass odd values. For
// example, radioInfo("1402500") yields RadioNr 1, Freq 1402500 and IsConnected True.
std::string radioInfo(const std::string& freq, int radioNr, const std::string& isConnected) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RadioInfo>\r\n  <app>N1MM</app>\r\n"
         "  <RadioNr>" +
         std::to_string(radioNr) + "</RadioNr>\r\n  <Freq>" + freq + "</Freq>\r\n  <IsConnected>" +
         isConnected + "</IsConnected>\r\n</RadioInfo>";
}

Broadcaster::Broadcaster(std::uint16_t port) : target(loopbackAt(port)) {
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in own = loopbackAt(0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
  self = loopbackAt(boundPort(fd));
}

Broadcaster::~Broadcaster() { ::close(fd); }

void Broadcaster::send(const std::string& datagram) {
  // A short or failed sendto records a fatal failure, which returns from this helper only; the
  // calling test carries on.
  ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target),
            static_cast<ssize_t>(datagram.size()));
}

void Broadcaster::settle() {
  const char marker = 'm';
  ASSERT_EQ(::sendto(fd, &marker, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self), 1);
  pollfd entry{fd, POLLIN, 0};
  // Waits at most 2 s for the marker. It is then read so the next settle does not find an old
  // marker already queued.
  ASSERT_EQ(::poll(&entry, 1, 2000), 1);
  char received = 0;
  ASSERT_EQ(::recv(fd, &received, 1, 0), 1);
}

}  // namespace kestrune
