// The cluster port end to end over loopback sockets: texts, telnet handling and commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

#include "app_version.h"
#include "network/cluster_text.h"
#include "network_test_support.h"

namespace kestrune::network_test {
namespace {

// The greeting line naming the station starts so.
const std::string operatedBy = std::string("Kestrune ") + kestrune::appVersion + " is operated by ";

using namespace std::string_literals;

// The telnet IAC byte, which starts every command sequence in the scripts.
const std::string iac = "\xff";

// Runs a test body under a process-wide locale, C and C++ alike.
class LocaleScope {
 public:
  // Building a named locale that is not installed throws runtime_error, so active stays false and
  // the test is skipped. The destructor restores both the C++ global locale and the C locale.
  explicit LocaleScope(const std::string& name) {
    try {
      std::locale::global(std::locale(name));
      active = true;
    } catch (const std::runtime_error&) {
    }
  }
  ~LocaleScope() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
  bool active = false;
};

class ClusterLocaleTest : public ClusterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClusterLocaleTest, GreetingPromptSpotShDxAndAnnouncementAreByteExact) {
  const LocaleScope locale(GetParam());
  if (!locale.active) GTEST_SKIP() << "locale " << GetParam() << " is not installed";
  station = {"N0CALL", "Ann", "Springfield", "FN42"};
  configure();
  TestClient client(settings.port);
  const std::string greeting =
      welcome + operatedBy + "Ann, N0CALL in Springfield (FN42)\r\n" + callsignRequest;
  ASSERT_EQ(take(client, greeting.size()), greeting);

  client.send("k1abc\r\n");
  const std::string prompt = "K1ABC de DOVUZIR 2025-01-05 12:34Z Kestrune >\r\n";
  ASSERT_EQ(take(client, prompt.size()), prompt);

  net.spot("K1ABC", 14025300, 12, 25, true, false);
  const std::string live = "DX de N0CALL-#:"s + "  14025.3" + "  " + "K1ABC       " + " " +
                           "  12 dB  25 WPM  CQ           " + " " + "1234Z" + "\r\n";
  // The live spot line is a fixed 77 bytes including the CR LF.
  ASSERT_EQ(live.size(), 77U);
  EXPECT_EQ(take(client, live.size()), live);

  net.announceSelection("K1ABC", 14025300);
  const std::string announcement =
      "To ALL de DOVUZIR <1234Z> : Clicked on \"K1ABC\" at 14025.3\r\n";
  EXPECT_EQ(take(client, announcement.size()), announcement);

  EXPECT_EQ(ask(client, "sh/dx"),
            " 14025.3  K1ABC       05-Jan-2025 1234Z   12 dB  25 WPM  CQ\r\n" + prompt);
}

INSTANTIATE_TEST_SUITE_P(Locales, ClusterLocaleTest,
                         ::testing::Values("C", "de_DE.UTF-8", "zh_CN.UTF-8"));

// Without a station callsign there is no operated-by line.
TEST_F(ClusterTest, GreetingWithoutStationCallsignIsWelcomeAndRequest) {
  station = {"", "Ann", "Springfield", "FN42"};
  configure();
  TestClient client(settings.port);
  EXPECT_EQ(take(client, welcome.size() + callsignRequest.size()), welcome + callsignRequest);
  EXPECT_EQ(ask(client, ""), "") << "nothing else was sent";
}

// The script mixes telnet negotiation, a subnegotiation, an escaped IAC IAC and a password line
// ending in CR NUL. It is cut at every byte offset, and each cut must give the same transcript:
// replies to options, echo switched on around the password, and the listing.
TEST_F(ClusterTest, EveryInputSplitGivesTheSameTranscript) {
  settings.requirePassword = true;
  settings.password = "pass word";
  configure();
  net.spot("K1ABC", 14025300, 12, 25, true, false);
  net.spot("DL2XYZ", 7012500, -3, 18, false, true);
  const std::string script = iac + "\xfd\x18" + "k1abc\r\n" + iac + "\xfd\x01" + "pass word\r\0"s +
                             iac + "\xfb\x1f" + iac + "\xfa\x1f\x00\x50\x00\x18"s + iac + "\xf0" +
                             "sh/" + iac + "\xf6" + "dx 1\r\n" + "a" + iac + iac + "\r\n" +
                             "BYE\r\n";
  const std::string prompt = promptFor("K1ABC");
  const std::string expected =
      welcome + operatedBy + "N0CALL\r\n" + callsignRequest + iac + "\xfc\x18" + iac + "\xfb\x01" +
      "Please enter your password: " + iac + "\xfc\x01" + prompt + iac + "\xfe\x1f" + here +
      "  7012.5  DL2XYZ      05-Jan-2025 1234Z   -3 dB  18 WPM  DE\r\n" + prompt +
      "Commands: SH/DX [count], BYE\r\n" + prompt + "CU AGN!\r\n";
  for (std::size_t split = 0; split <= script.size(); ++split) {
    TestClient client(settings.port);
    // Connected and greeted before the first part goes out.
    const std::string first = take(client, 1);
    client.send(script.substr(0, split));
    // The server reads the first part on its own: it has all arrived before it is read, and the
    // rest goes out after that read.
    ASSERT_TRUE(pollUntil([&] { return client.unacknowledged() == 0; })) << "split at " << split;
    net.poll(handler);
    client.send(script.substr(split));
    EXPECT_TRUE(awaitClose(client)) << "split at " << split;
    EXPECT_EQ(first + client.received, expected) << "split at " << split;
  }
}

TEST_F(ClusterTest, LoginNormalisesAndChecksCallsigns) {
  configure();
  TestClient client(settings.port);
  take(client, greetingText(station).size());
  // A bare suffix and a leading non-ASCII byte are both refused, and the client stays logged out.
  EXPECT_EQ(ask(client, "k1/"), "Please enter a valid callsign: ");
  EXPECT_EQ(ask(client, "\xc3\xa9k1abc"), "Please enter a valid callsign: ");
  EXPECT_EQ(net.users(), 0U);
  // Blanks are trimmed, letters are raised and the /P suffix is kept.
  EXPECT_EQ(ask(client, " dl1abc/p "), promptFor("DL1ABC/P"));
  EXPECT_EQ(net.users(), 1U);
}

TEST_F(ClusterTest, PasswordIsCheckedOnceWithEchoAroundIt) {
  settings.requirePassword = true;
  // The trailing blank and the capital are part of the password, and both must match exactly.
  settings.password = "Secret ";
  configure();
  TestClient right(settings.port);
  take(right, greetingText(station).size());
  EXPECT_EQ(ask(right, "k1abc"), iac + "\xfb\x01" + "Please enter your password: ");
  EXPECT_EQ(ask(right, iac + "\xfd\x01" + "Secret "), iac + "\xfc\x01" + promptFor("K1ABC"));
  EXPECT_EQ(net.users(), 1U);

  TestClient wrong(settings.port);
  take(wrong, greetingText(station).size());
  EXPECT_EQ(ask(wrong, "k1abc"), iac + "\xfb\x01" + "Please enter your password: ");
  // The first wrong line closes the connection, so the correct second line is never checked.
  wrong.send("secret \r\nSecret \r\n");
  EXPECT_TRUE(awaitClose(wrong));
  EXPECT_EQ(wrong.received, "Incorrect password.\r\n");
  EXPECT_EQ(net.users(), 1U);
}

TEST_F(ClusterTest, ShDxCountsAndSpotSwitches) {
  configure();
  // Four spots, K1AA to K1AD, at 7000.0 to 7003.0 kHz.
  for (int i = 0; i < 4; ++i)
    net.spot("K1A" + std::string(1, static_cast<char>('A' + i)), 7000000 + 1000 * i, 10, 20, false,
             false);
  TestClient client(settings.port);
  login(client, "k1abc");
  const std::string prompt = promptFor("K1ABC");
  const std::string usage = "Usage: SH/DX [count]\r\n" + prompt;
  const std::string all = ask(client, "sh/dx");
  // Four spot lines plus the prompt line.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << all;
  EXPECT_TRUE(all.starts_with("  7003.0  K1AD ")) << "newest first";
  const std::string two = ask(client, "SH/DX 2");
  EXPECT_EQ(two, all.substr(0, two.size() - prompt.size()) + prompt);
  for (const char* line : {"sh/dx 0", "sh/dx -2", "sh/dx 3x", "sh/dx 3 4", "sh/dx junk",
                           "sh/dx 4294967296", "sh/dx 2147483648"}) {
    EXPECT_EQ(ask(client, line), usage) << line;
  }
  EXPECT_EQ(ask(client, "sh/dx 2147483647"), all);

  // With DX spots off, the W1AW spot is still stored and the announcement still arrives, but no
  // live line is sent.
  EXPECT_EQ(ask(client, "set/nodx"), "DX spots disabled.\r\n" + prompt);
  net.spot("W1AW", 14030000, 5, 22, true, false);
  net.announceSelection("W1AW", 14030000);
  EXPECT_TRUE(ask(client, "").starts_with("To ALL de DOVUZIR <1234Z>")) << "no live line";
  EXPECT_EQ(ask(client, "set/dx"), "DX spots enabled.\r\n" + prompt);
  // A different call from W1AW, so the repeat rule does not hold it back.
  net.spot("W1AX", 14030000, 5, 22, true, false);
  EXPECT_TRUE(ask(client, "").starts_with("DX de N0CALL-#:  14030.0  W1AX "));
  EXPECT_EQ(ask(client, "sh/dx 1"),
            " 14030.0  W1AX        05-Jan-2025 1234Z    5 dB  22 WPM  CQ\r\n" + prompt);

  client.send("bye\r\n");
  EXPECT_TRUE(awaitClose(client));
  EXPECT_EQ(client.received, "CU AGN!\r\n");
}

TEST_F(ClusterTest, HelpListsDovuzirCommandsOnlyWhenEnabled) {
  configure();
  TestClient client(settings.port);
  login(client, "k1abc");
  const std::string prompt = promptFor("K1ABC");
  EXPECT_EQ(ask(client, "help"), "Commands: SH/DX [count], BYE\r\n" + prompt);
  EXPECT_EQ(ask(client, "dovuzir/status"),
            "DOVUZIR commands are disabled for this user.\r\n" + prompt);
  // While commands are disabled the handler is never called.
  EXPECT_TRUE(commands.empty());

  settings.commands = true;
  configure();
  TestClient second(settings.port);
  login(second, "k1abc");
  EXPECT_EQ(ask(second, "help"),
            "Commands: SH/DX [count], BYE, DOVUZIR/SETT, DOVUZIR/START, DOVUZIR/STOP, "
            "DOVUZIR/QSY, DOVUZIR/LO_FREQ, DOVUZIR/STATUS\r\n" +
                prompt);
  EXPECT_EQ(ask(second, " dovuzir/qsy 14025.3 "), "Reply to DOVUZIR/QSY 14025.3\r\n" + prompt);
  // The handler receives the command trimmed and in capitals.
  EXPECT_EQ(commands, std::vector<std::string>{"DOVUZIR/QSY 14025.3"});
}

TEST_F(ClusterTest, RestrictedCommandUser) {
  settings.commands = true;
  settings.restrictUser = true;
  // The blanks and lower case are normalised, so only the N0CALL login may run commands.
  settings.commandUser = " n0call ";
  configure();
  TestClient owner(settings.port);
  login(owner, "n0call");
  TestClient other(settings.port);
  login(other, "k1abc");
  EXPECT_EQ(ask(owner, "dovuzir/start"), "Reply to DOVUZIR/START\r\n" + promptFor("N0CALL"));
  EXPECT_EQ(ask(other, "dovuzir/start"),
            "DOVUZIR commands are disabled for this user.\r\n" + promptFor("K1ABC"));
  EXPECT_EQ(commands.size(), 1U);
}

TEST_F(ClusterTest, SpotsPublishedByTheHandlerPrecedeItsReply) {
  settings.commands = true;
  configure();
  // The spot this handler publishes must reach the client before the handler's reply line.
  handler = [this](const std::string& line) {
    net.spot("K1ABC", 14025300, 12, 25, false, false);
    return line + " done";
  };
  TestClient client(settings.port);
  login(client, "k1abc");
  const std::string reply = ask(client, "dovuzir/qsy");
  EXPECT_TRUE(reply.starts_with("DX de N0CALL-#:  14025.3  K1ABC ")) << reply;
  EXPECT_TRUE(reply.ends_with("1234Z\r\nDOVUZIR/QSY done\r\n" + promptFor("K1ABC"))) << reply;
}

TEST_F(ClusterTest, HttpRequestBeforeLoginIsClosed) {
  configure();
  // Lines that look like HTTP at the callsign prompt close the connection silently. The third case
  // shows that a header line alone is enough, even with a valid callsign after it.
  for (const char* request :
       {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: 7\r\n\r\nk1abc\r\n", "Host: 127.0.0.1\r\nk1abc\r\n"}) {
    TestClient client(settings.port);
    take(client, greetingText(station).size());
    client.send(request);
    EXPECT_TRUE(awaitClose(client)) << request;
    EXPECT_EQ(client.received, "") << request;
  }
  EXPECT_EQ(net.users(), 0U);
}

TEST_F(ClusterTest, TelnetOffServesNothingAndStoresNoSpots) {
  settings.telnet = false;
  configure();
  EXPECT_FALSE(net.listening());
  // With the server off, the spot is not stored, so after switching on the listing holds only the
  // prompt.
  net.spot("K1ABC", 14025300, 12, 25, true, false);
  pollTimes(2);
  EXPECT_EQ(net.users(), 0U);

  settings.telnet = true;
  configure();
  EXPECT_TRUE(net.listening());
  TestClient client(settings.port);
  login(client, "k1abc");
  EXPECT_EQ(ask(client, "sh/dx"), promptFor("K1ABC"));
}

TEST_F(ClusterTest, SpotConditions) {
  configure();
  TestClient client(settings.port);
  login(client, "k1abc");
  ask(client, "set/nodx");
  // Zero and negative frequencies, an announcement at zero and one for "hello" store and send
  // nothing. Not even the announcements reach the client, although set/nodx lets announcements
  // through.
  net.spot("K1ABC", 0, 12, 25, true, false);
  net.spot("K1ABC", -5, 12, 25, true, false);
  net.announceSelection("K1ABC", 0);
  net.announceSelection("hello", 14025300);
  EXPECT_EQ(ask(client, "sh/dx"), promptFor("K1ABC"));

  // Trace: the plain spot is stored, 100 Hz above it repeats, the first CQ passes the plain one,
  // the second CQ repeats that CQ, and after 300 s the plain spot is stored again. That makes
  // three spot lines plus the prompt.
  net.spot("K1ABC", 14025300, 12, 25, false, false);
  net.spot("K1ABC", 14025400, 12, 25, false, false);  // repeat within 100 Hz
  net.spot("K1ABC", 14025300, 12, 25, true, false);   // CQ passes a plain spot once
  net.spot("K1ABC", 14025300, 12, 25, true, false);
  clocks.steady += seconds{300};
  net.spot("K1ABC", 14025300, 12, 25, false, false);  // the window has passed
  const std::string listing = ask(client, "sh/dx");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 + 1) << listing;

  // With an empty station callsign, spots are not stored at all.
  station.callsign.clear();
  configure();
  net.spot("W1AW", 14030000, 5, 22, true, false);
  TestClient second(settings.port);
  login(second, "k1abc");
  EXPECT_EQ(ask(second, "sh/dx"), promptFor("K1ABC")) << "no station callsign, no spots";
}

TEST_F(ClusterTest, ControlBytesInSpotFieldsArriveAsBlanks) {
  // ESC in the station callsign and CR and BEL in the spot call all become blanks, both in the
  // live line and in the listing.
  station.callsign = "N0\x1b[2J";
  configure();
  TestClient client(settings.port);
  login(client, "k1abc");
  net.spot("K1\rAB\x07", 7025000, 3, 20, false, false);
  const std::string live = ask(client, "");
  EXPECT_TRUE(live.starts_with("DX de N0 [2J-#:   7025.0  K1 AB        ")) << live;
  const std::string listing = ask(client, "sh/dx");
  EXPECT_TRUE(listing.starts_with("  7025.0  K1 AB       05-Jan-2025")) << listing;
}

TEST_F(ClusterTest, CqOnlyIgnoresOtherSpotsEntirely) {
  settings.cqOnly = true;
  configure();
  TestClient client(settings.port);
  login(client, "k1abc");
  // A non-CQ spot is neither stored nor sent when CQ only is set.
  net.spot("K1ABC", 14025300, 12, 25, false, true);
  EXPECT_EQ(ask(client, "sh/dx"), promptFor("K1ABC"));
  net.spot("K1ABC", 14025300, 12, 25, true, false);
  // The live line of the CQ spot arrives before the listing reply, so the reply starts with it.
  EXPECT_TRUE(ask(client, "sh/dx").starts_with("DX de N0CALL-#:"));
}

}  // namespace
}  // namespace kestrune::network_test
