// Client TCP streams over POSIX sockets: name resolution, a bounded connect and blocking
// transfers with time-outs. Sends never raise SIGPIPE.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One address a stream socket can connect to, as the resolver gave it.
struct StreamAddress {
  int family = 0;
  int type = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Resolves `host` (UTF-8 name or numeric address) with the decimal port as the service, any
// address family, stream sockets; the addresses keep the resolver's order. nullopt when the
// name does not resolve.
std::optional<std::vector<StreamAddress>> resolveStreamAddresses(const std::string& host,
                                                                 std::uint16_t port);

// An owned stream socket; closed on destruction.
class StreamSocket {
 public:
  StreamSocket() = default;
  ~StreamSocket();
  StreamSocket(StreamSocket&& other) noexcept;
  StreamSocket& operator=(StreamSocket&& other) noexcept;
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // A socket of the address's family, type and protocol; an invalid one when none can be made.
  static StreamSocket open(const StreamAddress& address);

  bool valid() const { return fd >= 0; }

  // Connects without blocking longer than `wait`: true once connected with no pending error.
  // Leaves the socket non-blocking.
  bool connect(const StreamAddress& address, std::chrono::milliseconds wait);
  bool setBlocking();
  // Bounds every later blocking send and receive.
  bool setTransferTimeouts(std::chrono::milliseconds timeout);
  // Sends every byte; false when a send returns 0 or fails (a closed peer included).
  bool sendAll(std::string_view bytes);
  // Bytes received (> 0), 0 when the peer closed, -1 on an error or the receive time-out.
  std::ptrdiff_t receive(std::span<char> buffer);

 private:
  explicit StreamSocket(int descriptor) : fd(descriptor) {}
  void close();

  int fd = -1;
};

}  // namespace kestrune
