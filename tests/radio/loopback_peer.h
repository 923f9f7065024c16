// A scripted TCP server on a loopback address for tests: each accepted connection is handed to
// the script on the peer's own thread, one after the other, until the peer is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrune {

class PeerConnection {
 public:
  PeerConnection(int fd, int stopFd) : fd(fd), stopFd(stopFd) {}
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Reads until the bytes read end with `terminator`, or the client closes.
  std::string readUntil(std::string_view terminator);
  // Reads one HTTP request: the header block and a body of its Content-Length.
  std::string readHttpRequest();
  void send(std::string_view bytes);
  // Sends one byte at a time with `interval` between them; stops when the client is gone.
  void drip(std::string_view bytes, std::chrono::milliseconds interval);
  // Waits until the client closes the connection.
  void waitForClose();
  // Ends the connection with a reset instead of an orderly close.
  void reset();

 private:
  // Waits for `events` on the connection; false when the peer is stopping or the wait is over.
  bool waitFor(short events, std::chrono::milliseconds limit);

  int fd;
  int stopFd;
};

enum class LoopbackFamily { IPv4, IPv6 };

class LoopbackPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;

  // Listens on 127.0.0.1 or ::1 at `port` (0 = a free one).
  explicit LoopbackPeer(Script script, LoopbackFamily family = LoopbackFamily::IPv4,
                        std::uint16_t port = 0);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t port() const { return boundPort; }
  // Connections whose script has finished.
  int served() const { return finished.load(); }

 private:
  void run();

  Script script;
  int listener = -1;
  int stopFds[2] = {-1, -1};
  std::uint16_t boundPort = 0;
  std::atomic<int> finished{0};
  std::thread thread;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t freeLoopbackPort();
// True once something accepts connections at 127.0.0.1:port, polling for at most `limit`.
bool waitForListener(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace kestrune
