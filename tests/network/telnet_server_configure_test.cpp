// Configuration of the cluster port: checks, listener reuse and what a change drops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "network/cluster_text.h"
#include "network_test_support.h"

namespace kestrune::network_test {
namespace {

// Returns the runtime_error message from configure, or an empty string on success. Any other
// exception type passes through and fails the test.
std::string failure(DovuzirNetwork& net, const NetworkSettings& settings,
                    const OperatorSettings& station) {
  try {
    net.configure(settings, station);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Each case changes one field of the working telnet settings and expects the message of the check
// it breaks.
TEST_F(ClusterTest, RefusesUnusableSettingsWithTheirMessages) {
  const std::string noPassword = "Enter the Telnet password or disable its requirement.";
  const std::string notLocal =
      "Require a password to enable DOVUZIR commands on a non-local listener.";
  const std::string badUser = "Enter a valid callsign for the restricted DOVUZIR user.";
  const std::string badListener = "Invalid IPv4 address or port for the Telnet listener.";
  const std::string cannotListen =
      "Could not open the Telnet listener. Check its address and port.";
  const std::string badDestination = "Enter a source name and a valid UDP destination.";
  const struct {
    std::function<void(NetworkSettings&)> change;
    std::string message;
    const char* label;
  } cases[] = {
      {[](auto& s) { s.requirePassword = true; }, noPassword, "password required but empty"},
      {[](auto& s) { s.commands = true, s.bindAddress = "0.0.0.0"; }, notLocal, "wildcard"},
      {[](auto& s) { s.commands = true, s.bindAddress = "127.0.0.1 "; }, notLocal, "blank"},
      {[](auto& s) { s.commands = true, s.bindAddress = "LOCALHOST"; }, notLocal, "capitals"},
      {[](auto& s) { s.commands = true, s.bindAddress = "127.0.0.2"; }, notLocal, "other loopback"},
      {[](auto& s) { s.commands = s.restrictUser = true, s.commandUser = "nobody"; }, badUser,
       "implausible command user"},
      {[](auto& s) { s.commands = s.restrictUser = true; }, badUser, "empty command user"},
      {[](auto& s) { s.bindAddress = ""; }, badListener, "empty bind address"},
      {[](auto& s) { s.bindAddress = "no-such-host.invalid"; }, badListener, "unresolvable"},
      {[](auto& s) { s.bindAddress = std::string("127.0.0.1\0x", 11); }, badListener, "NUL"},
      {[](auto& s) { s.bindAddress = "\xff\xfe"; }, badListener, "not UTF-8"},
      {[](auto& s) { s.port = 0; }, badListener, "port 0"},
      {[](auto& s) { s.port = 65536; }, badListener, "port above 65535"},
      {[](auto& s) { s.bindAddress = "192.0.2.1"; }, cannotListen, "address not local"},
      {[](auto& s) { s.spectrum = true, s.spectrumName = ""; }, badDestination, "no name"},
      {[](auto& s) { s.spectrum = true, s.destination = ""; }, badDestination, "no destination"},
      {[](auto& s) { s.spectrum = true, s.destination = "no-such-host.invalid"; }, badDestination,
       "unresolvable destination"},
      {[](auto& s) { s.spectrum = true, s.destinationPort = 0; }, badDestination, "port 0"},
      {[](auto& s) { s.spectrum = true, s.destinationPort = 70000; }, badDestination, "port"},
  };
  for (const auto& c : cases) {
    NetworkSettings next = telnetSettings();
    c.change(next);
    // A fresh instance per case, so a listener opened by an earlier case cannot mask a refusal.
    DovuzirNetwork fresh(clocks.clock());
    EXPECT_EQ(failure(fresh, next, station), c.message) << c.label;
    // A refused configuration leaves nothing listening.
    EXPECT_FALSE(fresh.listening()) << c.label;
  }

  // The telnet checks apply only while the server is on.
  NetworkSettings off;
  off.requirePassword = true;
  off.commands = true;
  off.bindAddress = "0.0.0.0";
  // Default settings with an empty required password and commands on the wildcard address are
  // still accepted.
  EXPECT_EQ(failure(net, off, station), "");
}

TEST_F(ClusterTest, CommandsWithoutPasswordNeedALocalListener) {
  settings.commands = true;
  // Both local spellings are accepted without a password. Each gets its own free port because
  // every instance holds its listener for the rest of its loop pass.
  for (const char* address : {"127.0.0.1", "localhost"}) {
    settings.bindAddress = address;
    settings.port = freePort();
    DovuzirNetwork local(clocks.clock());
    EXPECT_EQ(failure(local, settings, station), "") << address;
    EXPECT_TRUE(local.listening()) << address;
  }
  settings.bindAddress = "0.0.0.0";
  settings.requirePassword = true;
  settings.password = "x";
  // Reconfigures the fixture's own instance, which swaps its listener to the wildcard address.
  EXPECT_EQ(failure(net, settings, station), "") << "a password allows any address";
}

TEST_F(ClusterTest, LocalhostListensOnLoopback) {
  settings.bindAddress = "localhost";
  configure();
  // A client reached through the name-configured listener receives the welcome.
  TestClient client(settings.port);
  EXPECT_EQ(take(client, welcome.size()), welcome);
}

TEST_F(ClusterTest, PortOfALiveListenerIsRefusedButFreedAtOnceAfterClose) {
  configure();
  {
    TestClient client(settings.port);
    login(client, "k1abc");
    // The server closes first, so its side of the connection lingers in TIME_WAIT.
    client.send("bye\r\n");
    EXPECT_TRUE(awaitClose(client));
  }
  // The first instance still holds the port, so a second one is refused.
  DovuzirNetwork second(clocks.clock());
  EXPECT_EQ(failure(second, settings, station),
            "Could not open the Telnet listener. Check its address and port.");
  // Switching the first off releases the port. The second instance then binds at once, even though
  // the connection closed above lingers in TIME_WAIT.
  settings.telnet = false;
  configure();
  settings.telnet = true;
  EXPECT_EQ(failure(second, settings, station), "");
  EXPECT_TRUE(second.listening());
}

class ReconfigureTest : public ClusterTest {
 protected:
  // Starts every case with one logged-in client and one stored spot. The live line is read off so
  // that later asks see only replies.
  void SetUp() override {
    configure();
    client = std::make_unique<TestClient>(settings.port);
    login(*client, "k1abc");
    net.spot("W1AW", 14030000, 5, 22, true, false);
    take(*client,
         liveSpotLine("N0CALL", "W1AW", 14030000, spotComment(5, 22, true, false), exampleTime)
             .size());
  }

  // Whether the server still serves the logged-in client: a kept one is answered, and a dropped
  // one must see its connection closed, which reaches it in real time.
  bool clientKept() {
    // Zero users means the server dropped the client, so its socket must also see the close.
    if (net.users() == 0) {
      EXPECT_TRUE(awaitClose(*client)) << "a dropped client's connection stays open";
      return false;
    }
    // A kept client answers a blank line with its prompt, and the user count stays at one.
    return ask(*client, "") == promptFor("K1ABC") && net.users() == 1;
  }

  // Number of stored spots, asked by a newly logged-in client.
  int storedSpots() {
    TestClient reader(settings.port);
    login(reader, "k1abd");
    const std::string listing = ask(reader, "sh/dx");
    // A listing holds one line per spot plus the prompt line, which ends in a newline too. With
    // one stored spot there are two newlines, giving 1.
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n')) - 1;
  }

  std::unique_ptr<TestClient> client;
};

// Changes to what is published (CQ only, the station callsign) clear the history but keep clients.
// Changes to the listener or the command rules drop clients but keep the history. Spectrum and
// station details keep both.
TEST_F(ReconfigureTest, ChangesDropClientsAndHistoryAsTheyRequire) {
  const struct {
    std::function<void(NetworkSettings&, OperatorSettings&)> change;
    bool clientsKept;
    bool historyKept;
    const char* label;
  } cases[] = {
      {[](auto&, auto&) {}, true, true, "nothing changed"},
      {[](auto& s, auto&) { s.cqOnly = true; }, true, false, "CQ only"},
      {[](auto& s, auto&) { s.spectrum = true, s.spectrumName = "Other"; }, true, true, "spectrum"},
      {[](auto&, auto& o) { o.name = "Ann", o.grid = "FN42"; }, true, true, "station details"},
      {[](auto&, auto& o) { o.callsign = "N0CALM"; }, true, false, "station callsign"},
      {[](auto& s, auto&) { s.requirePassword = true, s.password = "x"; }, false, true,
       "password required"},
      {[](auto& s, auto&) { s.commands = true; }, false, true, "commands"},
      {[](auto& s, auto&) { s.commandUser = "n0call"; }, false, true, "command user"},
      {[](auto& s, auto&) { s.restrictUser = true; }, false, true, "restricted user"},
      {[](auto& s, auto&) { s.port = freePort(); }, false, true, "port"},
      {[](auto& s, auto&) { s.bindAddress = "localhost"; }, false, true, "bind address spelling"},
      {[](auto& s, auto&) { s.bindAddress = "0.0.0.0"; }, false, true, "wildcard address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Tear down, then configure defaults so that the previous case's clients, listener and spots
    // are gone before SetUp rebuilds the starting state.
    TearDown();
    net.configure(NetworkSettings{}, OperatorSettings{});
    settings = telnetSettings();
    station = {"N0CALL", "", "", ""};
    SetUp();
    NetworkSettings next = settings;
    OperatorSettings nextStation = station;
    c.change(next, nextStation);
    ASSERT_EQ(failure(net, next, nextStation), "");
    // Adopts the new settings so the helpers connect to the new port in the port case.
    settings = next;
    station = nextStation;
    EXPECT_TRUE(net.listening());
    EXPECT_EQ(clientKept(), c.clientsKept);
    EXPECT_EQ(storedSpots(), c.historyKept ? 1 : 0);
  }
}

TEST_F(ReconfigureTest, NormalisedCommandUserKeepsClients) {
  settings.commandUser = "n0call";
  configure();
  client = std::make_unique<TestClient>(settings.port);
  login(*client, "k1abc");
  NetworkSettings next = settings;
  // Differs from n0call only in case and blanks, so after normalising it is no change and clients
  // stay.
  next.commandUser = " N0CALL\t";
  net.configure(next, station);
  EXPECT_TRUE(clientKept());
}

// Several changes that would each take effect are combined with an unresolvable destination. None
// of them may apply: not the history clear, the new port, the CQ filter nor the new callsign.
TEST_F(ReconfigureTest, FailedConfigureChangesNothing) {
  NetworkSettings next = settings;
  next.cqOnly = true;
  next.port = freePort();
  next.spectrum = true;
  next.destination = "no-such-host.invalid";
  OperatorSettings nextStation{"N0CALM", "", "", ""};
  EXPECT_EQ(failure(net, next, nextStation), "Enter a source name and a valid UDP destination.");
  EXPECT_TRUE(clientKept());
  EXPECT_EQ(storedSpots(), 1);
  // The old settings are still in force: a spot without CQ is published under the old station.
  net.spot("K1ABC", 7025000, 1, 20, false, false);
  // The first 26 bytes carry the old callsign. A non-CQ spot arriving at all also shows that CQ
  // only is not in force.
  EXPECT_TRUE(take(*client, 26) == "DX de N0CALL-#:   7025.0  ");
  TestClient refused(next.port);
  EXPECT_TRUE(refused.peerClosed) << "no listener on the port of the failed change";
}

TEST_F(ReconfigureTest, FailedListenerSwapKeepsTheOldListener) {
  // Another program listens on the same port on a different loopback address, so that the
  // wildcard address cannot be had even after this server lets go of its own listener.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  NetworkSettings next = settings;
  next.bindAddress = "0.0.0.0";
  EXPECT_EQ(failure(net, next, station),
            "Could not open the Telnet listener. Check its address and port.");
  ::close(other);
  // After the failed swap the old listener still serves both the kept client and a newcomer.
  EXPECT_TRUE(net.listening());
  EXPECT_TRUE(clientKept());
  TestClient newcomer(settings.port);
  EXPECT_EQ(take(newcomer, welcome.size()), welcome);
}

TEST_F(ReconfigureTest, FailureAfterASwappedListenerReopensTheOldOne) {
  NetworkSettings next = settings;
  // The listener change alone would succeed. The empty spectrum name fails the whole configure,
  // and the old listener must be the one serving afterwards.
  next.bindAddress = "localhost";
  next.spectrum = true;
  next.spectrumName = "";
  EXPECT_EQ(failure(net, next, station), "Enter a source name and a valid UDP destination.");
  EXPECT_TRUE(net.listening());
  EXPECT_TRUE(clientKept());
  TestClient newcomer(settings.port);
  EXPECT_EQ(take(newcomer, welcome.size()), welcome);
}

}  // namespace
}  // namespace kestrune::network_test
