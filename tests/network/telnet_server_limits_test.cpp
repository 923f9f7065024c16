// Connection limits of the cluster port over loopback sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/cluster_text.h"
#include "network_test_support.h"

namespace kestrune::network_test {
namespace {

// Each held client is read until its full greeting, which proves the server accepted it before the
// next one connects. The one beyond maxClients is closed without a single byte.
TEST_F(ClusterTest, SeventeenthClientIsClosedAndTheOthersStay) {
  configure();
  std::vector<std::unique_ptr<TestClient>> held;
  const std::size_t greeting = greetingText(station).size();
  for (std::size_t i = 0; i < DovuzirNetwork::maxClients; ++i) {
    held.push_back(std::make_unique<TestClient>(settings.port));
    ASSERT_EQ(take(*held.back(), greeting).size(), greeting);
  }
  TestClient extra(settings.port);
  EXPECT_TRUE(awaitClose(extra));
  EXPECT_EQ(extra.received, "");
  for (auto& client : held) {
    EXPECT_FALSE(client->peerClosed);
    // Every held client can still log in once the extra one has been refused.
    EXPECT_EQ(ask(*client, "k1abc"), promptFor("K1ABC"));
  }
  EXPECT_EQ(net.users(), DovuzirNetwork::maxClients);

  // A place that frees up is taken by the next connection.
  held.front()->close();
  // Wait until the server has seen the close; connecting sooner could still find every place
  // taken.
  ASSERT_TRUE(pollUntil([&] { return net.users() == DovuzirNetwork::maxClients - 1; }));
  TestClient late(settings.port);
  EXPECT_EQ(take(late, greeting).size(), greeting);
  EXPECT_FALSE(late.peerClosed);
}

TEST_F(ClusterTest, LoginMustFollowWithinSixtySeconds) {
  configure();
  TestClient idle(settings.port);
  take(idle, greetingText(station).size());
  TestClient member(settings.port);
  login(member, "k1abc");
  clocks.steady += seconds{60};
  // An invalid callsign keeps the client logged out, so the timeout still applies to it. At
  // exactly 60 s the line is still answered, and 1 ns later the connection is closed silently.
  EXPECT_EQ(ask(idle, "k1/"), "Please enter a valid callsign: ") << "60 s exactly is in time";
  clocks.steady += nanoseconds{1};
  EXPECT_TRUE(awaitClose(idle));
  EXPECT_EQ(idle.received, "");
  clocks.steady += hours{10};
  // Ten hours later the logged-in client still gets its prompt, and the closed idle one no longer
  // counts as a user.
  EXPECT_EQ(ask(member, ""), promptFor("K1ABC")) << "a logged-in client never times out";
  EXPECT_EQ(net.users(), 1U);
}

TEST_F(ClusterTest, OverlongLineDropsOnlyItsClient) {
  configure();
  TestClient longest(settings.port);
  login(longest, "k1abc");
  TestClient bystander(settings.port);
  login(bystander, "k1abd");
  // 512 bytes still count as a line and get the help reply. 513 bytes with no line end close only
  // that client.
  EXPECT_EQ(ask(longest, std::string(512, 'x')),
            "Commands: SH/DX [count], BYE\r\n" + promptFor("K1ABC"));
  longest.send(std::string(513, 'x'));
  EXPECT_TRUE(awaitClose(longest));
  EXPECT_EQ(longest.received, "");
  EXPECT_EQ(ask(bystander, ""), promptFor("K1ABD"));
  EXPECT_EQ(net.users(), 1U);
}

TEST_F(ClusterTest, ClientThatNeverReadsIsDroppedAtTheQueueLimit) {
  configure();
  constexpr int smallReceiveBuffer = 4096;
  // A small receive buffer makes the kernel buffers fill quickly, so the server's queue for this
  // client reaches its limit.
  TestClient stalled(settings.port, smallReceiveBuffer);
  login(stalled, "k1abc");
  TestClient quiet(settings.port);
  login(quiet, "k1abd");
  // With DX spots off, the quiet client gets no live lines, so its queue stays empty and it
  // outlives the stalled one.
  EXPECT_EQ(ask(quiet, "set/nodx"), "DX spots disabled.\r\n" + promptFor("K1ABD"));
  // Distinct calls, so that no spot repeats another; the stalled client stops reading.
  int spots = 0;
  constexpr int spotsPerPoll = 50;
  constexpr int enough = 200000;
  // Spots are sent in batches with a poll after each, until the stalled client is dropped or the
  // cap of 200000 is reached.
  while (net.users() == 2 && spots < enough) {
    for (int i = 0; i < spotsPerPoll; ++i, ++spots) {
      net.spot("K" + std::to_string(spots) + "AB", 7000000 + spots % 1000, 10, 20, false, false);
    }
    net.poll(handler);
  }
  EXPECT_EQ(net.users(), 1U) << "after " << spots << " spots";
  const std::string newest = ask(quiet, "sh/dx 1");
  // A listing line is 9 bytes of frequency, then a blank and the call, so the match at 9 proves
  // the newest entry is the last spot sent.
  EXPECT_TRUE(newest.find(" K" + std::to_string(spots - 1) + "AB ") == 9) << newest;
  EXPECT_TRUE(newest.ends_with(promptFor("K1ABD"))) << "the quiet client is still served";
  RecordProperty("spots_until_dropped", spots);
}

TEST_F(ClusterTest, PeerThatClosesIsDropped) {
  configure();
  TestClient client(settings.port);
  login(client, "k1abc");
  EXPECT_EQ(net.users(), 1U);
  client.close();
  EXPECT_TRUE(pollUntil([&] { return net.users() == 0; }));
}

// 1000 connections alternate between closing straight after the greeting and logging in and saying
// bye. The count of open descriptors must return to the baseline.
TEST_F(ClusterTest, ConnectCloseCyclesLeakNoDescriptor) {
  configure();
  // Warm up the toolkit's lazily created resources before counting. The client logs in so that
  // its departure shows: its socket is gone once it is no longer a user.
  {
    TestClient client(settings.port);
    login(client, "k1abc");
  }
  ASSERT_TRUE(pollUntil([&] { return net.users() == 0; }));
  const std::size_t before = openDescriptors();
  constexpr int cycles = 1000;
  for (int i = 0; i < cycles; ++i) {
    TestClient client(settings.port);
    // Reading one byte proves the server accepted the connection before the client closes it.
    ASSERT_EQ(take(client, 1).size(), 1U) << "cycle " << i;
    if (i % 2 == 0) client.send("k1abc\r\nbye\r\n");
    client.close();
    net.poll(handler);
  }
  EXPECT_TRUE(pollUntil([&] { return openDescriptors() == before; }))
      << openDescriptors() << " descriptors open, " << before << " before";
}

}  // namespace
}  // namespace kestrune::network_test
