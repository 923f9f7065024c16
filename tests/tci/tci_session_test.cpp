/*
 * Checks the TCI session through a capture and a spot client, each talking to an in-process
 * TciTestServer that records the text commands it reads. Most tests build a server, let the
 * session connect, service it until a condition holds, then compare the recorded commands or the
 * failure text. A failure is read twice to show it is stored and returned again on later calls.
 * Time-outs use a ManualClock passed in through hooksWith, so four seconds can pass without
 * waiting. Shutdown tests time the owner's reset against `promptly`.
 */
#include "tci/tci_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "tci/tci_spot_client.h"
#include "tci_link_fixture.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// The closing drain lasts 150 ms; a destructor that takes this long waited on something else.
constexpr auto promptly = 1s;

// Times only the destructor of the owned object, which runs inside reset(); the pointer is taken
// by reference so the caller's owner is left empty afterwards.
template <class Owner>
std::chrono::steady_clock::duration timeToDestroy(std::unique_ptr<Owner>& owner) {
  const auto start = std::chrono::steady_clock::now();
  owner.reset();
  return std::chrono::steady_clock::now() - start;
}

// Expected messages embed the error code as a decimal number, so this renders the code's value the
// same way.
std::string errorValue(const boost::system::error_code& code) {
  return std::to_string(code.value());
}

TEST(TciSession, StartSequenceFollowsReadyInOrder) {
  struct Case {
    const char* label;
    int receiver;
    bool iq;
    int iqRate;
    std::vector<std::string> expected;
  };
  // The audio rate is 12 kHz throughout; only the audio stream asks for it.
  const Case cases[] = {
      {"audio on receiver 1",
       1,
       false,
       48000,
       {"VFO:1,0;", "MODULATION:1;", "AUDIO_STREAM_CHANNELS:1;",
        "AUDIO_STREAM_SAMPLE_TYPE:float32;", "AUDIO_SAMPLERATE:12000;", "AUDIO_START:1;"}},
      {"I/Q on receiver 0",
       0,
       true,
       192000,
       {"VFO:0,0;", "DDS:0;", "IQ_SAMPLERATE:192000;", "IQ_START:0;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TciTestServer server;
    TciCapture capture(captureSettings(server.port(), c.receiver, 12000, c.iqRate), c.iq);
    // The wait ends once enough commands have arrived; the full comparison below then also catches
    // a wrong order or an unexpected command among them.
    ASSERT_TRUE(
        serviceUntil(capture, [&] { return server.received().size() >= c.expected.size(); }));
    EXPECT_EQ(server.received(), c.expected);
  }
}

// All 33 requests are made with no servicing in between, so nothing drains the queue: 32 fit and
// the 33rd throws. `before` skips the start sequence that readyAudioCapture has already sent.
TEST(TciSession, QueueTakesThirtyTwoCommandsAndRefusesTheThirtyThird) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  const std::size_t before = server.received().size();
  std::vector<std::string> expected;
  for (int i = 1; i <= 32; ++i) {
    capture->requestFrequency(7'000'000 + i);
    expected.push_back("VFO:0,0," + std::to_string(7'000'000 + i) + ";");
  }
  // A try/catch rather than EXPECT_THROW, so the message text can be checked as well.
  try {
    capture->requestFrequency(7'100'000);
    ADD_FAILURE() << "the 33rd command was queued";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "The TCI command queue is full.");
  }
  // Servicing afterwards sends the 32 queued commands in the order they were requested.
  ASSERT_TRUE(serviceUntil(*capture, [&] { return server.received().size() >= before + 32; }));
  const auto texts = server.received();
  EXPECT_EQ(
      std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
      expected);
}

// With 23 commands waiting the first spot is queued as the 24th; the second spot is dropped
// without throwing and takes no slot, since eight more frequency requests still fit (23 + 1 + 8 =
// 32) before the 33rd throws.
TEST(TciSession, SpotIsQueuedOnlyWhileAtMostTwentyThreeCommandsWait) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  const std::size_t before = server.received().size();
  std::vector<std::string> expected;
  for (int i = 1; i <= 23; ++i) {
    capture->requestFrequency(7'000'000 + i);
    expected.push_back("VFO:0,0," + std::to_string(7'000'000 + i) + ";");
  }
  // The spot text shows the signal and speed, then CQ when the first flag is set or DE when the
  // second is, as the expected strings here and below show.
  capture->sendSpot("Q1ABC", 7025000, 12, 24, true, false);
  expected.push_back("SPOT:Q1ABC,CW,7025000,4294951271,12 dB 24 WPM CQ;");
  capture->sendSpot("Q1XYZ", 7026000, 3, 20, false, true);  // the 25th: dropped
  for (int i = 25; i <= 32; ++i) {
    capture->requestFrequency(7'000'000 + i);
    expected.push_back("VFO:0,0," + std::to_string(7'000'000 + i) + ";");
  }
  EXPECT_THROW(capture->requestFrequency(7'100'000), std::runtime_error);
  ASSERT_TRUE(serviceUntil(*capture, [&] { return server.received().size() >= before + 32; }));
  const auto texts = server.received();
  EXPECT_EQ(
      std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
      expected);
}

// The spots are accepted before the connection is even made; they are held until the server's
// ready message and then sent in the order given.
TEST(TciSession, SpotsGivenBeforeReadyLeaveInOrderAfterIt) {
  TciTestServer server({.greetWithReady = false});
  TciSpotClient client({"127.0.0.1", server.port()});
  client.sendSpot("Q1ABC", 7025000, 12, 24, true, false);
  client.sendSpot("Q1ABC/P", 14025000, -3, 24, false, true);
  client.sendSpot("Q2XY", 3525000, 0, 30, false, false);
  ASSERT_TRUE(serviceUntil(client, [&] { return server.connected(); }));
  // Connected but not yet ready, because this server waits to be told to send its ready message.
  EXPECT_FALSE(client.ready());
  server.sendText("ready;");
  ASSERT_TRUE(serviceUntil(client, [&] { return server.received().size() >= 3; }));
  EXPECT_TRUE(client.ready());
  const std::vector<std::string> expected{"SPOT:Q1ABC,CW,7025000,4294951271,12 dB 24 WPM CQ;",
                                          "SPOT:Q1ABC/P,CW,14025000,4294951271,-3 dB 24 WPM DE;",
                                          "SPOT:Q2XY,CW,3525000,4294951271,0 dB 30 WPM;"};
  EXPECT_EQ(server.received(), expected);
}

// The ping and its pong show the client is connected and reading before the clock moves, so the
// time-out is measured from a live connection. One millisecond short of four seconds reports
// nothing; at four seconds the failure appears and is repeated, and the held spot is never sent.
TEST(TciSession, SpotServerWithoutReadyTimesOutAfterFourSecondsOnEveryCall) {
  TciTestServer server({.greetWithReady = false});
  ManualClock clock;
  TciSpotClient client({"127.0.0.1", server.port()}, hooksWith(clock));
  client.sendSpot("Q1ABC", 7025000, 12, 24, true, false);
  ASSERT_TRUE(serviceUntil(client, [&] { return server.connected(); }));
  server.ping();
  ASSERT_TRUE(serviceUntil(client, [&] { return server.pongs() > 0; }));

  clock.now += 4s - 1ms;
  EXPECT_EQ(serviceFailure(client), "");
  clock.now += 1ms;
  const std::string expected =
      "The TCI spot server at " + endpointOf(server) + " did not send a ready message.";
  EXPECT_EQ(serviceFailure(client), expected);
  EXPECT_EQ(serviceFailure(client), expected);
  EXPECT_TRUE(server.received().empty());
}

// With WebSocket off the server accepts the TCP connection but never answers, so the capture waits
// four clock seconds for data before failing.
TEST(TciSession, ListenerThatNeverAnswersTimesOutWaitingForData) {
  TciTestServer server({.webSocket = false});
  ManualClock clock;
  TciCapture capture(captureSettings(server.port()), false, hooksWith(clock));
  EXPECT_EQ(serviceFailure(capture), "");
  clock.now += 4s;
  const std::string expected =
      "TCI timed out waiting for receiver data from " + endpointOf(server) +
      ". Check that the radio and selected receiver are active in ExpertSDR.";
  EXPECT_EQ(serviceFailure(capture), expected);
  EXPECT_EQ(serviceFailure(capture), expected);
}

// Waits the real four seconds of the WebSocket handshake time-out.
TEST(TciSession, HandshakeTimeOutIsStoredWithItsHint) {
  // The TCP connect succeeds but the handshake is never answered, so the client's real handshake
  // time-out fires.
  TciTestServer server({.webSocket = false});
  ManualClock clock;  // held still, so only the stored failure can end the wait
  TciSpotClient client({"127.0.0.1", server.port()}, hooksWith(clock));
  const std::string expected = "TCI could not open WebSocket at " + endpointOf(server) +
                               " (error " + errorValue(boost::beast::error::timeout) +
                               ").\nThe connection timed out. Check that the TCI server is "
                               "running and reachable.";
  EXPECT_EQ(serviceUntilFailure(client), expected);
  EXPECT_EQ(serviceFailure(client), expected);
}

TEST(TciSession, RefusedConnectionIsReportedOnEveryLaterCall) {
  // The port is bound but not listening, so each connect to it is refused.
  RefusingPort refusing;
  auto client = std::make_unique<TciSpotClient>(TciEndpoint{"127.0.0.1", refusing.port()});
  const std::string expected =
      "TCI could not connect at 127.0.0.1:" + std::to_string(refusing.port()) + " (error " +
      std::to_string(ECONNREFUSED) +
      ").\nThe connection was refused. Check that the TCI server is "
      "enabled and the port is correct.";
  EXPECT_EQ(serviceUntilFailure(*client), expected);
  EXPECT_EQ(serviceFailure(*client), expected);
  // A spot given after the failure is accepted without throwing, and destruction still returns
  // promptly.
  client->sendSpot("Q1ABC", 7025000, 1, 20, false, false);
  EXPECT_LT(timeToDestroy(client), promptly);
}

TEST(TciSession, UnresolvableHostIsReportedWithItsHint) {
  // The .invalid domain never resolves. The error number differs by platform, so only the
  // message's start and end are checked.
  TciSpotClient client({"q1ab.invalid", 40001});
  const std::string message = serviceUntilFailure(client);
  EXPECT_EQ(message.rfind("TCI could not resolve host at q1ab.invalid:40001 (error ", 0), 0u)
      << message;
  EXPECT_TRUE(message.ends_with(
      ").\nThe host name could not be resolved. Check the TCI host name or IP address."))
      << message;
}

TEST(TciSession, BracketedIpv6HostIsLookedUpBareAndShownInBrackets) {
  for (const char* host : {"[::1]", "::1"}) {
    std::string lookedUp;
    TciSessionHooks hooks;
    // The hook replaces name resolution, records the name and service it was asked for, and always
    // fails, so no connection is attempted.
    hooks.lookup = [&lookedUp](const std::string& name, const std::string& service,
                               boost::system::error_code& failure) {
      lookedUp = name + " " + service;
      failure = boost::asio::error::host_not_found;
      return boost::asio::ip::tcp::resolver::results_type{};
    };
    TciSpotClient client({host, 40001}, hooks);
    EXPECT_EQ(serviceUntilFailure(client),
              "TCI could not resolve host at [::1]:40001 (error " +
                  errorValue(boost::asio::error::host_not_found) +
                  ").\nThe host name could not be resolved. Check the TCI host name or IP address.")
        << host;
    // Both spellings are looked up without brackets, while the message above shows the host in
    // brackets.
    EXPECT_EQ(lookedUp, "::1 40001") << host;
  }
}

TEST(TciSession, MessageLongerThanAHeaderAndSixteenKilobytesFailsTheRead) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // The largest message: a header and a fixed 16384-byte buffer of 1024 float samples.
  const std::vector<float> fixedBuffer(4096, 0.5f);
  std::vector<std::uint8_t> largest = audioFrame(0, 12000, fixedBuffer);
  // Bytes 20 and 21 hold the length low byte first: 0 + 4 × 256 = 1024.
  largest[20] = 0;  // length 1024
  largest[21] = 4;
  server.sendBinary(largest);
  std::vector<std::int16_t> samples(2048);
  ASSERT_TRUE(serviceUntil(*capture, [&] { return capture->read(samples.data(), 2048) == 1024; }));

  // One byte past the largest message makes the next read fail with message_too_big.
  largest.push_back(0);
  server.sendBinary(largest);
  const std::string expected = "TCI could not read from server at " + endpointOf(server) +
                               " (error " +
                               errorValue(boost::beast::websocket::error::message_too_big) + ").";
  EXPECT_EQ(serviceUntilFailure(*capture), expected);
  EXPECT_EQ(serviceFailure(*capture), expected);
}

TEST(TciSession, ServerClosingMidStreamFailsTheRead) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // A normal close frame from the server ends the read with the WebSocket closed error, and
  // destroying the failed capture still does not block.
  server.closeWebSocket();
  const std::string expected = "TCI could not read from server at " + endpointOf(server) +
                               " (error " + errorValue(boost::beast::websocket::error::closed) +
                               ").";
  EXPECT_EQ(serviceUntilFailure(*capture), expected);
  EXPECT_EQ(serviceFailure(*capture), expected);
  EXPECT_LT(timeToDestroy(capture), promptly);
}

TEST(TciSession, ServerDroppingTheConnectionFailsTheRead) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // Closing the TCP socket with no close frame gives a platform-dependent error, so only the
  // message prefix is compared.
  server.dropConnection();
  const std::string message = serviceUntilFailure(*capture);
  EXPECT_EQ(
      message.rfind("TCI could not read from server at " + endpointOf(server) + " (error ", 0), 0u)
      << message;
  EXPECT_EQ(serviceFailure(*capture), message);
}

struct RateFailureCase {
  std::uint32_t rate;
  const char* expected;
};

// 44100 is not an accepted rate; 24000 is accepted in itself but differs from the 12000 the
// session started with. Either way the capture keeps reporting 12000.
TEST(TciSession, AudioRateOutsideTheTableOrChangingFailsTheSession) {
  const RateFailureCase cases[] = {
      {44100, "The TCI server sent an unsupported sample rate."},
      {24000, "The TCI server changed its sample rate. Restart the receiver to use the new rate."},
  };
  for (const auto& c : cases) {
    TciTestServer server;
    auto capture = readyAudioCapture(server);
    const std::vector<float> values(256, 0.25f);
    server.sendBinary(audioFrame(0, c.rate, values));
    EXPECT_EQ(serviceUntilFailure(*capture), c.expected) << c.rate;
    EXPECT_EQ(serviceFailure(*capture), c.expected) << c.rate;
    EXPECT_EQ(capture->sampleRate(), 12000);
  }
}

TEST(TciSession, DestructionSendsTheStopCommandAndANormalClose) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // On destruction the session sends the stop command last and then a close with code 1000, the
  // normal-closure code.
  EXPECT_LT(timeToDestroy(capture), promptly);
  ASSERT_TRUE(serverSees([&] { return server.closeCode().has_value(); }));
  EXPECT_EQ(server.received().back(), "AUDIO_STOP:0;");
  EXPECT_EQ(server.closeCode(), 1000);
}

TEST(TciSession, DestructionDoesNotWaitForAServerThatNeverAnswers) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // The server stops reading, so the stop command and close frame wait unread; the destructor must
  // still return promptly. Once reading resumes, the server finds both.
  server.stopReading();
  EXPECT_LT(timeToDestroy(capture), promptly);
  server.resumeReading();
  ASSERT_TRUE(serverSees([&] { return server.closeCode().has_value(); }));
  EXPECT_EQ(server.received().back(), "AUDIO_STOP:0;");
  EXPECT_EQ(server.closeCode(), 1000);
}

TEST(TciSession, DestructionDoesNotWaitForAHostLookup) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> returned;
  TciSessionHooks hooks;
  // The lookup blocks until `release` is set, so destruction happens while it is still running.
  hooks.lookup = [released, &returned](const std::string&, const std::string&,
                                       boost::system::error_code& failure) {
    released.wait();
    failure = boost::asio::error::host_not_found;
    returned.set_value();
    return boost::asio::ip::tcp::resolver::results_type{};
  };
  auto capture = std::make_unique<TciCapture>(captureSettings(40001), false, hooks);
  // The first service call starts the lookup and reports no failure yet.
  EXPECT_EQ(serviceFailure(*capture), "");
  EXPECT_LT(timeToDestroy(capture), promptly);
  release.set_value();
  // `returned` is captured by reference, so the test waits for the hook to finish before that
  // promise leaves scope.
  returned.get_future().wait();
}

TEST(TciSession, DestroyingASpotClientBeforeReadyDiscardsItsSpotsAndCloses) {
  // Spots held before ready are discarded on destruction: the server sees a normal close and no
  // text command.
  TciTestServer server({.greetWithReady = false});
  auto client = std::make_unique<TciSpotClient>(TciEndpoint{"127.0.0.1", server.port()});
  ASSERT_TRUE(serviceUntil(*client, [&] { return server.connected(); }));
  server.ping();
  ASSERT_TRUE(serviceUntil(*client, [&] { return server.pongs() > 0; }));
  for (int i = 0; i < 10; ++i) client->sendSpot("Q1ABC", 7025000 + i, 1, 20, false, false);
  EXPECT_LT(timeToDestroy(client), promptly);
  ASSERT_TRUE(serverSees([&] { return server.closeCode().has_value(); }));
  EXPECT_EQ(server.closeCode(), 1000);
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace kestrune
