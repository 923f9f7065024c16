/*
 * Tests the rigctld backend of radioFrequency: the command lines it sends, how it parses replies,
 * the failure messages it throws, its time limits, and how it walks the resolved addresses. Most
 * tests use a scripted LoopbackPeer through exchangeWith or failureAgainst. The RealRigctld
 * fixture instead starts a real rigctld for each test and retries its drops through
 * RunningRigctld::call. connectToRigctld is also called directly, with hand-built addresses and an
 * injected clock.
 */
#include "radio/radio_frequency.h"
#include "radio/rigctld_link.h"

#include "child_process.h"
#include "loopback_peer.h"
#include "radio_test_support.h"
#include "running_rigctld.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr RadioHz tuned = 14025000;
// Far above any of the exchange's time-outs, far below the peer's own step limit.
constexpr auto callBound = 6000ms;

// What a scripted rigctld received and what the call made of its reply.
struct Exchange {
  // Holds what the peer read up to and including its first LF.
  std::string command;
  RadioHz hertz = 0;
  std::string failure;
};

// The peer is destroyed at the end of the inner block, before `exchange` is returned.
Exchange exchangeWith(std::string reply, RadioHz target) {
  Exchange exchange;
  {
    LoopbackPeer peer([&](PeerConnection& connection) {
      exchange.command = connection.readUntil("\n");
      connection.send(reply);
    });
    exchange.failure = failureOf([&] {
      exchange.hertz = radioFrequency(radioAt(RadioBackend::Rigctld, peer.port()), target);
    });
  }
  return exchange;
}

// A target of 0 makes the call a read.
std::string failureAgainst(LoopbackPeer::Script script, RadioHz target = 0) {
  LoopbackPeer peer(std::move(script));
  return failureOf([&] { radioFrequency(radioAt(RadioBackend::Rigctld, peer.port()), target); });
}

class RealRigctld : public ::testing::Test {
 protected:
  static RadioHz call(const RadioSettings& settings, RadioHz target) {
    return RunningRigctld::call(settings, target);
  }

  void SetUp() override {
    rigctld = std::make_unique<RunningRigctld>();
    port = rigctld->port();
  }

  std::uint16_t port = 0;
  std::unique_ptr<RunningRigctld> rigctld;
};

// Reading back after the tune shows that the dummy rig keeps the dial that was set.
TEST_F(RealRigctld, TunesTheDummyRigAndReadsItBack) {
  const RadioSettings settings = radioAt(RadioBackend::Rigctld, port);
  EXPECT_EQ(call(settings, tuned), tuned);
  EXPECT_EQ(call(settings, 0), tuned);
}

TEST_F(RealRigctld, TwoThreadsTuneAndReadAtOnce) {
  const RadioSettings settings = radioAt(RadioBackend::Rigctld, port);
  expectTwoThreadsTuneAndRead([&](RadioHz target) { return call(settings, target); }, tuned);
}

// A tune sends "F" and the hertz, and a read sends "f". Even 100000000000 goes out as plain
// digits, with no exponent.
TEST(RigctldCommands, AreOneLineEach) {
  EXPECT_EQ(exchangeWith("RPRT 0\n", tuned).command, "F 14025000\n");
  EXPECT_EQ(exchangeWith("14025000\n", 0).command, "f\n");
  EXPECT_EQ(exchangeWith("RPRT 0\n", 100000000000).command, "F 100000000000\n");
}

struct ReadCase {
  std::string reply;
  std::optional<RadioHz> hertz;  // nullopt: the reply is refused as a frequency
  const char* label;
};

TEST(RigctldReplies, DialReadingsAreCheckedAndRounded) {
  const ReadCase cases[] = {
      {"14025000.000000\n", tuned, "six decimals"},
      {"14025000\r\n", tuned, "CR LF"},
      {" \t14025000\n", tuned, "leading white space"},
      {"+14025000\n", tuned, "plus sign"},
      {"1.4025e7\n", tuned, "exponent"},
      {"14025000.5\n", 14025001, "half rounds away from zero"},
      {"14025000.49\n", tuned, "below half rounds down"},
      {"1\n", 1, "lowest"},
      {"100000000000\n", 100000000000, "highest"},
      {"0.99\n", std::nullopt, "below one hertz"},
      {"0\n", std::nullopt, "zero"},
      {"-14025000\n", std::nullopt, "negative"},
      {"100000000000.5\n", std::nullopt, "above the highest"},
      {"1e300\n", std::nullopt, "far out of range"},
      {"nan\n", std::nullopt, "NaN"},
      {"inf\n", std::nullopt, "infinity"},
      {"fourteen MHz\n", std::nullopt, "words"},
      {"14025000 Hz\n", std::nullopt, "trailing text"},
      {"14025000 \n", std::nullopt, "trailing space"},
      {std::string("14025000\0x\n", 11), std::nullopt, "NUL inside the line"},
      {"\n", std::nullopt, "empty line"},
      {"\r\n", std::nullopt, "empty line with CR"},
      {"RPRT -11\n", std::nullopt, "error report"},
      {"0x1p20\n", std::nullopt, "hexadecimal"},
      {std::string(255, '1') + "\n", std::nullopt, "255 bytes and LF fit"},
  };
  for (const ReadCase& c : cases) {
    const Exchange exchange = exchangeWith(c.reply, 0);
    if (c.hertz) {
      EXPECT_EQ(exchange.failure, "") << c.label;
      EXPECT_EQ(exchange.hertz, *c.hertz) << c.label;
    } else {
      EXPECT_EQ(exchange.failure, "The radio returned an invalid frequency.") << c.label;
    }
  }
}

// Only the exact line "RPRT 0", with an optional CR, accepts a tune. Anything after that first
// line is ignored, so "RPRT 0\nRPRT -1\n" counts as success.
TEST(RigctldReplies, OnlyRprtZeroAcceptsATune) {
  const struct {
    std::string reply;
    bool accepted;
  } cases[] = {
      {"RPRT 0\n", true},    {"RPRT 0\r\n", true}, {"RPRT 0\nRPRT -1\n", true},
      {"RPRT -1\n", false},  {"RPRT 0 \n", false}, {"rprt 0\n", false},
      {" RPRT 0\n", false},  {"RPRT 00\n", false}, {"\n", false},
      {"14025000\n", false},
  };
  for (const auto& c : cases) {
    const Exchange exchange = exchangeWith(c.reply, tuned);
    if (c.accepted) {
      EXPECT_EQ(exchange.failure, "") << c.reply;
      EXPECT_EQ(exchange.hertz, tuned) << c.reply;
    } else {
      EXPECT_EQ(exchange.failure, "rigctld rejected the frequency.") << c.reply;
    }
  }
}

// 256 bytes without a line end exceed the line limit, unlike the 255 bytes of the read cases. Such
// a line fails as an invalid response and not as an invalid frequency.
TEST(RigctldReplies, LinesOf256BytesWithoutEndAreRefused) {
  EXPECT_EQ(exchangeWith(std::string(256, '1') + "\n", 0).failure,
            "Invalid response from rigctld.");
  EXPECT_EQ(exchangeWith(std::string(300, '1'), 0).failure, "Invalid response from rigctld.");
}

TEST(RigctldReplies, ClosingWithoutALineEndIsNoCompleteResponse) {
  // A close before any LF gives this message even when complete digits have arrived.
  EXPECT_EQ(exchangeWith("", 0).failure, "No complete response from rigctld.");
  EXPECT_EQ(exchangeWith("14025000", 0).failure, "No complete response from rigctld.");
}

// The peer never replies, so the call must fail on its own receive time-out well within callBound.
TEST(RigctldReplies, SilenceEndsAtTheReceiveTimeout) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureAgainst([](PeerConnection& connection) { connection.waitForClose(); }),
            "No complete response from rigctld.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, callBound);
}

// The peer sends the whole reply slowly. The call gives up with an invalid response rather than
// waiting for the line, and it still ends within callBound.
TEST(RigctldReplies, ASlowDripEndsAtTheReplyDeadline) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureAgainst([](PeerConnection& connection) {
              connection.readUntil("\n");
              connection.drip("14025000.000000\n", 250ms);
            }),
            "Invalid response from rigctld.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, callBound);
}

// A reset after the command was read fails only that call. The test process goes on to the next
// exchange.
TEST(RigctldReplies, APeerResetFailsTheCallAndTheProcessLivesOn) {
  EXPECT_EQ(failureAgainst([](PeerConnection& connection) {
              connection.readUntil("\n");
              connection.reset();
            }),
            "No complete response from rigctld.");
  const std::string early = failureAgainst([](PeerConnection& connection) { connection.reset(); });
  // A reset at once may land while connecting, sending or receiving.
  EXPECT_TRUE(early == "Could not connect to rigctld." ||
              early == "Could not send the rigctld command." ||
              early == "No complete response from rigctld.")
      << early;
}

// freeLoopbackPort gives a port that nothing listens on, so connecting is refused. Resolving fails
// for an empty host, a host that is only an unpaired surrogate code point, and a host that carries
// a NUL after a valid address.
TEST(RigctldConnection, FailsWhereNothingListensOrNothingResolves) {
  const std::uint16_t closed = freeLoopbackPort();
  EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(RadioBackend::Rigctld, closed), 0); }),
            "Could not connect to rigctld.");
  for (const std::wstring& host :
       {std::wstring(), std::wstring(1, wchar_t(0xD800)), std::wstring(L"127.0.0.1\0", 10)}) {
    EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(RadioBackend::Rigctld, closed, host), 0); }),
              "Could not resolve the rigctld host.");
  }
}

// Any family other than AF_INET is built as IPv6 loopback. `length` matches the structure that was
// filled in.
StreamAddress loopback(int family, std::uint16_t port) {
  StreamAddress address;
  address.family = family;
  address.type = SOCK_STREAM;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    address.length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    address.length = sizeof v6;
  }
  return address;
}

TEST(RigctldConnection, AnIpv6AddressThatRefusesGivesWayToIpv4) {
  LoopbackPeer peer([](PeerConnection& connection) {
    connection.send("RPRT 0\n");
    connection.waitForClose();
  });
  // The IPv6 address comes first, so the walk must move past its refusal to the IPv4 address.
  const std::array addresses{loopback(AF_INET6, peer.port()), loopback(AF_INET, peer.port())};
  StreamSocket socket =
      connectToRigctld(addresses, [] { return std::chrono::steady_clock::now(); });
  ASSERT_TRUE(socket.valid());
  std::array<char, 16> reply{};
  // The 7 bytes are "RPRT 0\n", which shows that the socket reached the peer.
  EXPECT_EQ(socket.receive(reply), 7);
}

// This goes through radioFrequency with the name localhost, so name resolution and the address
// walk run together.
TEST(RigctldConnection, LocalhostReachesAnIpv4OnlyRigctld) {
  // Wherever localhost also names ::1, that address refuses first.
  const Exchange exchange = [] {
    Exchange result;
    LoopbackPeer peer([&](PeerConnection& connection) {
      result.command = connection.readUntil("\n");
      connection.send("RPRT 0\n");
    });
    result.failure = failureOf([&] {
      result.hertz =
          radioFrequency(radioAt(RadioBackend::Rigctld, peer.port(), L"localhost"), tuned);
    });
    return result;
  }();
  EXPECT_EQ(exchange.failure, "");
  EXPECT_EQ(exchange.hertz, tuned);
}

// The second address is still started at 3999 ms but not at 4000 ms. Starting therefore needs less
// than four seconds elapsed on the injected clock.
TEST(RigctldConnection, NoAddressIsStartedAfterFourSeconds) {
  const std::uint16_t refusing = freeLoopbackPort();
  for (const auto& [elapsed, connects] : {std::pair{3999ms, true}, std::pair{4000ms, false}}) {
    LoopbackPeer peer([](PeerConnection& connection) { connection.waitForClose(); });
    const std::array addresses{loopback(AF_INET, refusing), loopback(AF_INET, peer.port())};
    // The walk's clock has moved on by `elapsed` once the first address has been tried.
    const auto origin = std::chrono::steady_clock::now();
    int reads = 0;
    // The first two clock reads give `origin`, and every later read gives `origin + elapsed`.
    const SteadyNow clock = [&] { return ++reads <= 2 ? origin : origin + elapsed; };
    EXPECT_EQ(connectToRigctld(addresses, clock).valid(), connects) << elapsed.count();
  }
}

}  // namespace
}  // namespace kestrune
