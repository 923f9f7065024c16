// The blocking halves of the settings dialog's CAT and TCI spot tests, against real peers:
// rigctld's dummy rig, N1MM radio-info datagrams on loopback and the test TCI server.
#include "settings_ui/connection_tests.h"

#include "n1mm_broadcaster.h"
#include "radio_test_support.h"
#include "running_rigctld.h"
#include "tci_test_server.h"
#include "loopback_peer.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// The tests set this dial on the dummy rig and expect the same value back from each CAT path.
constexpr RadioHz dial = 14025000;
// Short enough for a test; the dialog waits 12 s.
const N1mmWait shortWait{300ms, 10ms};

// The dial is first put on rigctld's dummy rig and then read back through testCatFrequency; the
// read is wrapped in retryingDrops, and its result must be exactly 14025000 Hz.
TEST(CatConnectionTest, ReadsTheDialThroughRigctld) {
  RunningRigctld rigctld;
  RunningRigctld::call(rigctld.settings(), dial);
  EXPECT_EQ(RunningRigctld::retryingDrops([&] { return testCatFrequency(rigctld.settings()); }),
            dial);
}

// Both failures reach the caller as messages through failureOf: a free loopback port with nothing
// listening gives the connect message, and default RadioSettings give the select-a-backend
// message.
TEST(CatConnectionTest, AnUnreachableRadioGivesItsMessage) {
  const RadioSettings nobody = radioAt(RadioBackend::Rigctld, freeLoopbackPort());
  EXPECT_EQ(failureOf([&] { testCatFrequency(nobody); }), "Could not connect to rigctld.");
  EXPECT_EQ(failureOf([] { testCatFrequency(RadioSettings{}); }),
            "Select a radio backend in Settings first.");
}

// Starts from an N1MM radio with port 0, then sets the UDP listen port and the radio number that
// the test must pick out of the broadcasts.
RadioSettings n1mmRadio(std::uint16_t port, int radio) {
  RadioSettings settings = radioAt(RadioBackend::N1mmUdp, 0);
  settings.n1mmPort = port;
  settings.n1mmRadio = radio;
  return settings;
}

// Runs the test while broadcasting `datagram` until it has ended; the listener binds only once
// the test has started, so earlier datagrams would be lost.
std::string outcomeWhileBroadcasting(const RadioSettings& settings, const std::string& datagram,
                                     RadioHz& hz) {
  Broadcaster broadcaster(settings.n1mmPort);
  // The blocking test runs on its own thread with shortWait, while this thread keeps sending the
  // datagram every 5 ms until that thread has finished.
  auto test = std::async(std::launch::async, [&] { return testCatFrequency(settings, shortWait); });
  while (test.wait_for(5ms) != std::future_status::ready) broadcaster.send(datagram);
  // get rethrows the test's failure, which failureOf turns into its message; an empty string means
  // the test passed, and hz is written only in that case.
  return failureOf([&] { hz = test.get(); });
}

TEST(CatConnectionTest, N1mmGivesTheBroadcastFrequencyOfItsRadio) {
  // The broadcast for radio 2 carries 1402500, and the test expects 14025000 Hz back, ten times
  // the broadcast value.
  const RadioSettings settings = n1mmRadio(freeUdpPort(), 2);
  RadioHz hz = 0;
  EXPECT_EQ(outcomeWhileBroadcasting(settings, radioInfo("1402500", 2), hz), "");
  EXPECT_EQ(hz, dial);
}

TEST(CatConnectionTest, N1mmReportsAnotherRadioOrADisconnectedOneAfterItsWait) {
  const std::string noBroadcast =
      "No N1MM Radio broadcast with a receive frequency arrived. Check the listen port and radio "
      "number.";
  const RadioSettings settings = n1mmRadio(freeUdpPort(), 1);
  RadioHz hz = 0;
  const auto start = std::chrono::steady_clock::now();
  // Radio 1 is wanted but only radio 2 broadcasts, so the test has to wait out shortWait.limit
  // before it reports; the next check confirms this.
  EXPECT_EQ(outcomeWhileBroadcasting(settings, radioInfo("1402500", 2), hz), noBroadcast);
  EXPECT_GE(std::chrono::steady_clock::now() - start, shortWait.limit);
  // A broadcast for radio 1 that carries the extra "False" field is refused with the same message.
  EXPECT_EQ(outcomeWhileBroadcasting(settings, radioInfo("1402500", 1, "False"), hz), noBroadcast);
  // hz is still 0 because neither run returned a frequency.
  EXPECT_EQ(hz, 0);
}

TEST(SpotConnectionTest, ReadyServerPasses) {
  TciTestServer server;
  // The default server greets with ready, so the test passes and the server records the
  // connection.
  EXPECT_EQ(failureOf([&] { testSpotConnection(TciEndpoint{"127.0.0.1", server.port()}); }), "");
  EXPECT_TRUE(server.connected());
}

TEST(SpotConnectionTest, ServerWithoutReadyTimesOut) {
  TciTestServer server(TciTestServer::Options{.greetWithReady = false});
  // The message names both the host and the server's actual port.
  const std::string expected = "The TCI spot server at 127.0.0.1:" + std::to_string(server.port()) +
                               " did not send a ready message.";
  EXPECT_EQ(failureOf([&] {
              testSpotConnection(TciEndpoint{"127.0.0.1", server.port()});
            }),
            expected);
}

TEST(SpotConnectionTest, EmptyHostIsRefusedAtOnce) {
  EXPECT_EQ(failureOf([] {
              // An empty host gives its own message; no server is started for port 40001.
              testSpotConnection(TciEndpoint{"", 40001});
            }),
            "Enter a TCI host name or IP address and port.");
}

}  // namespace
}  // namespace kestrune
