// A non-blocking IPv4 UDP socket bound to one port on every local address, for broadcasts that
// other programs on the network send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace kestrune {

enum class UdpOpenFailure {
  Socket,     // no socket could be created
  Configure,  // address reuse, broadcast reception or non-blocking mode refused
  Bind,       // the port could not be bound
};

// What one receive found.
struct UdpReceipt {
  enum class Kind {
    Datagram,  // `size` bytes are in the buffer
    Empty,     // nothing is waiting
    Oversize,  // a datagram larger than the buffer was taken from the queue and discarded
    Failed,
  };
  Kind kind = Kind::Empty;
  std::size_t size = 0;
};

class UdpListenSocket {
 public:
  ~UdpListenSocket();
  UdpListenSocket(UdpListenSocket&& other) noexcept;
  UdpListenSocket& operator=(UdpListenSocket&& other) noexcept;
  UdpListenSocket(const UdpListenSocket&) = delete;
  UdpListenSocket& operator=(const UdpListenSocket&) = delete;

  // Address reuse is set before broadcast reception, both before binding, so that several
  // listeners can share the port.
  static std::variant<UdpListenSocket, UdpOpenFailure> bindAnyAddress(std::uint16_t port);

  // Takes the next waiting datagram without blocking; never delivers part of one.
  UdpReceipt receive(std::span<char> buffer);

 private:
  explicit UdpListenSocket(int descriptor) : fd(descriptor) {}
  void close();

  int fd = -1;
};

}  // namespace kestrune
