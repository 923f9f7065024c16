/*
 * Tests the socket layer directly. A send to a peer that has reset returns false instead of
 * raising a signal, and it does so every time it is tried. Numeric IPv4 and IPv6 addresses each
 * resolve to exactly one address of their own family. A host string with a NUL in it does not
 * resolve.
 */
#include "platform/tcp_stream.h"

#include "loopback_peer.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

TEST(StreamSocket, SendingToAResetPeerFailsAndRaisesNoSignal) {
  LoopbackPeer peer([](PeerConnection& connection) {
    connection.readUntil("\n");
    connection.reset();
  });
  const auto addresses = resolveStreamAddresses("127.0.0.1", peer.port());
  ASSERT_TRUE(addresses && addresses->size() == 1);
  StreamSocket socket = StreamSocket::open(addresses->front());
  ASSERT_TRUE(socket.connect(addresses->front(), 2000ms));
  ASSERT_TRUE(socket.setBlocking());
  ASSERT_TRUE(socket.setTransferTimeouts(2000ms));
  ASSERT_TRUE(socket.sendAll("f\n"));
  std::array<char, 16> buffer{};
  // The reset shows up as a receive of zero or fewer bytes.
  EXPECT_LE(socket.receive(buffer), 0);
  // The connection is shut both ways now; a send would raise SIGPIPE without MSG_NOSIGNAL.
  EXPECT_FALSE(socket.sendAll("f\n"));
  // A second send fails again, so the failure persists and is not a one-time report.
  EXPECT_FALSE(socket.sendAll("f\n"));
}

TEST(StreamSocket, ResolvesNumericAddressesOfBothFamilies) {
  const auto v4 = resolveStreamAddresses("127.0.0.1", 4532);
  ASSERT_TRUE(v4 && v4->size() == 1);
  EXPECT_EQ(v4->front().family, AF_INET);
  const auto v6 = resolveStreamAddresses("::1", 4532);
  ASSERT_TRUE(v6 && v6->size() == 1);
  EXPECT_EQ(v6->front().family, AF_INET6);
  EXPECT_FALSE(resolveStreamAddresses(std::string("127.0.0.1\0x", 11), 4532));
}

}  // namespace
}  // namespace kestrune
