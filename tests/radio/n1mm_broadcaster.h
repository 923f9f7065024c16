// N1MM Logger+ as the radio tests see it: radio-info datagrams sent to a listener on loopback.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace kestrune {

// A UDP port on every local address that nothing held a moment ago.
std::uint16_t freeUdpPort();

// A RadioInfo document as N1MM sends it; `freq` in units of 10 Hz.
std::string radioInfo(const std::string& freq, int radioNr = 1,
                      const std::string& isConnected = "True");

// Sends datagrams to a listener on loopback. `settle` returns once everything sent before it
// has been delivered: a marker sent after them to the sender's own socket has come back.
class Broadcaster {
 public:
  explicit Broadcaster(std::uint16_t port);
  ~Broadcaster();
  Broadcaster(const Broadcaster&) = delete;
  Broadcaster& operator=(const Broadcaster&) = delete;

  void send(const std::string& datagram);
  void settle();

 private:
  int fd = -1;
  sockaddr_in target{};
  sockaddr_in self{};
};

}  // namespace kestrune
