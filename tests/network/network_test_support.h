// Shared pieces of the socket tests: fake clocks, a plain POSIX telnet client and a fixture that
// polls the server until a client has what it expects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "network/dovuzir_network.h"

namespace kestrune::network_test {

using namespace std::chrono;

inline const system_clock::time_point exampleTime =
    sys_days{year{2025} / January / 5} + hours{12} + minutes{34} + seconds{56};

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// Whether `error` is the telnet server's failure to open its listener, as when a port found free
// was taken by another process before the server bound it.
bool listenerNotOpened(const std::exception& error);

// Number of open file descriptors of this process.
std::size_t openDescriptors();

// A blocking TCP connection to 127.0.0.1 that is read without waiting.
class TestClient {
 public:
  // receiveBuffer > 0 shrinks the kernel's receive buffer before connecting.
  explicit TestClient(int port, int receiveBuffer = 0);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  void send(std::string_view bytes);
  // Appends whatever has arrived to `received`, waiting at most `wait`; notes a closed peer.
  void collect(milliseconds wait);
  // Bytes sent that the server's end has not yet taken into its receive queue.
  std::size_t unacknowledged() const;
  void close();

  std::string received;  // bytes received and not yet taken by the test
  bool peerClosed = false;

 private:
  int fd = -1;
};

class FakeClocks {
 public:
  NetworkClock clock() {
    return NetworkClock{[this] { return steady; }, [this] { return utc; }};
  }
  steady_clock::time_point steady{hours{1000}};
  system_clock::time_point utc = exampleTime;
};

class ClusterTest : public ::testing::Test {
 protected:
  ClusterTest();

  // Telnet on 127.0.0.1 at a free port, no password, station N0CALL.
  static NetworkSettings telnetSettings();
  void configure();

  // Polls the server until `client` holds at least `count` bytes (or the peer closed) and
  // returns those bytes, leaving the rest.
  std::string take(TestClient& client, std::size_t count);
  // Polls until the server has closed `client`; false when it stays open.
  bool awaitClose(TestClient& client);
  // Polls until `client` has received the greeting, then logs in as `call` (with the password
  // when `settings` require one) and takes the prompt.
  void login(TestClient& client, const std::string& call);
  // Sends a line plus an are-you-there probe and returns everything up to the probe's answer:
  // exactly the reply to the line.
  std::string ask(TestClient& client, const std::string& line);
  // Polls the server until `done()` holds; false when it does not within the bound of a wait on
  // a peer. What a closed or sending peer did reaches the server in real time, after any number
  // of polls.
  bool pollUntil(const std::function<bool()>& done);
  void pollTimes(int count);

  FakeClocks clocks;
  NetworkSettings settings = telnetSettings();
  OperatorSettings station{"N0CALL", "", "", ""};
  DovuzirNetwork net{clocks.clock()};
  std::vector<std::string> commands;
  CommandHandler handler = [this](const std::string& line) {
    commands.push_back(line);
    return "Reply to " + line;
  };
};

inline const std::string welcome = "Welcome to the Kestrune Telnet cluster port!\r\n";
inline const std::string callsignRequest = "Please enter your callsign: ";
inline const std::string here = "[Kestrune is here]\r\n";

std::string promptFor(const std::string& call);

}  // namespace kestrune::network_test
