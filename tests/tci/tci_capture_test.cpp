/*
 * Drives TciCapture and TciSpotClient against a local TciTestServer, pumping each capture through
 * serviceUntil until a condition holds. It covers settings and endpoints rejected before any
 * lookup, dial requests before and after readiness, and when audio and I/Q sessions become ready.
 * It also checks that a retune drops buffered samples and that spots are dropped or sent
 * byte-exact. An end-to-end case streams a synthesised CW call, checks that every sample arrives
 * unchanged and that the decoder reads the call back.
 */
#include "tci/tci_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder/keyloom_decoder.h"
#include "tci/tci_spot_client.h"
#include "tci_link_fixture.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

// Counts lookups, so a test can tell that nothing touched the network. The count is shared
// with the lookup thread, which may outlive the session.
struct LookupCounter {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  TciSessionHooks hooks() const {
    TciSessionHooks h;
    // The lambda copies the shared pointer, so a lookup thread that outlives the session still
    // increments valid storage. Every lookup fails with host_not_found, so no connection can
    // follow.
    h.lookup = [calls = calls](const std::string&, const std::string&,
                               boost::system::error_code& failure) {
      ++*calls;
      failure = boost::asio::error::host_not_found;
      return boost::asio::ip::tcp::resolver::results_type{};
    };
    return h;
  }
};

// Returns what() of a std::runtime_error, or an empty string when nothing was thrown; other
// exception types pass through.
std::string thrownBy(auto&& action) {
  try {
    action();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return {};
}

struct SettingsCase {
  TciSettings settings;
  bool iq;
  const char* expected;
  const char* label;
};

TEST(TciCapture, ConstructorRejectsBadSettingsBeforeAnyNetworkActivity) {
  // Starts from valid settings on port 40001 and applies exactly one change, so each case isolates
  // the setting under test.
  auto with = [](auto change) {
    TciSettings s = captureSettings(40001);
    change(s);
    return s;
  };
  const char* const badSettings = "Invalid TCI receiver settings.";
  const char* const badEndpoint = "Enter a TCI host name or IP address and port.";
  // The case with both receiver 2 and an empty host expects the settings message, which fixes the
  // order of the two checks.
  const SettingsCase cases[] = {
      {with([](auto& s) { s.receiver = 2; }), false, badSettings, "receiver 2"},
      {with([](auto& s) { s.receiver = -1; }), true, badSettings, "receiver -1"},
      {with([](auto& s) { s.afSampleRate = 44100; }), false, badSettings, "audio 44100"},
      {with([](auto& s) { s.afSampleRate = 96000; }), false, badSettings, "audio 96000"},
      {with([](auto& s) { s.iqSampleRate = 24000; }), true, badSettings, "I/Q 24000"},
      {with([](auto& s) {
         s.receiver = 2;
         s.host.clear();
       }),
       false, badSettings, "settings checked before the endpoint"},
      {with([](auto& s) { s.host.clear(); }), false, badEndpoint, "empty host"},
      {with([](auto& s) { s.host = "radio host"; }), false, badEndpoint, "blank"},
      {with([](auto& s) { s.host = "radio/1"; }), true, badEndpoint, "slash"},
      {with([](auto& s) { s.host = "radio?"; }), false, badEndpoint, "question mark"},
      {with([](auto& s) { s.host = "radio#1"; }), false, badEndpoint, "hash"},
      {with([](auto& s) { s.host = "radio\t"; }), false, badEndpoint, "tab"},
      {with([](auto& s) { s.host = "radio\r\nHost: x"; }), false, badEndpoint, "line break"},
      {with([](auto& s) { s.host = std::string("127.0.0.1\0evil", 14); }), false, badEndpoint,
       "NUL"},
      {with([](auto& s) { s.port = 0; }), false, badEndpoint, "port 0"},
  };
  for (const auto& c : cases) {
    // A fresh counter for each case, so a lookup made by one case cannot hide behind another.
    const LookupCounter lookups;
    const std::string message =
        thrownBy([&] { TciCapture capture(c.settings, c.iq, lookups.hooks()); });
    EXPECT_EQ(message, c.expected) << c.label;
    EXPECT_EQ(*lookups.calls, 0) << c.label;
  }
  // Only the rate of the stream asked for is checked.
  EXPECT_NO_THROW(
      TciCapture(with([](auto& s) { s.iqSampleRate = 24000; }), false, LookupCounter{}.hooks()));
  // The I/Q capture does not check the audio rate, so 44100 passes there.
  EXPECT_NO_THROW(
      TciCapture(with([](auto& s) { s.afSampleRate = 44100; }), true, LookupCounter{}.hooks()));
}

TEST(TciSpotClient, ConstructorRejectsBadEndpointsBeforeAnyNetworkActivity) {
  for (const TciEndpoint& endpoint : {TciEndpoint{"", 40001}, TciEndpoint{"a b", 40001},
                                      TciEndpoint{"host", 0}, TciEndpoint{"h#", 1}}) {
    const LookupCounter lookups;
    EXPECT_EQ(thrownBy([&] { TciSpotClient client(endpoint, lookups.hooks()); }),
              "Enter a TCI host name or IP address and port.")
        << endpoint.host;
    EXPECT_EQ(*lookups.calls, 0) << endpoint.host;
  }
}

// Dial requests are refused while connecting. Once the capture is ready, 0 sends a bare "VFO:0,0;"
// query, values up to 100'000'000'000 send a tune command, and -1 or anything higher throws
// without sending.
TEST(TciCapture, RequestFrequencyQueriesOrTunesVfoAOnceReady) {
  const LookupCounter lookups;
  TciCapture connecting(captureSettings(40001), false, lookups.hooks());
  EXPECT_EQ(thrownBy([&] { connecting.requestFrequency(-1); }),
            "The TCI receiver is still connecting.");
  EXPECT_EQ(thrownBy([&] { connecting.requestFrequency(7025000); }),
            "The TCI receiver is still connecting.");

  TciTestServer server;
  auto capture = readyAudioCapture(server);
  // The capture has already sent its start-up commands, so only messages after this count are
  // compared.
  const std::size_t before = server.received().size();
  EXPECT_EQ(thrownBy([&] { capture->requestFrequency(-1); }), "Invalid TCI dial frequency.");
  EXPECT_EQ(thrownBy([&] { capture->requestFrequency(100'000'000'001); }),
            "Invalid TCI dial frequency.");
  capture->requestFrequency(0);
  capture->requestFrequency(100'000'000'000);
  capture->requestFrequency(7025000);
  ASSERT_TRUE(serviceUntil(*capture, [&] { return server.received().size() >= before + 3; }));
  const auto texts = server.received();
  EXPECT_EQ(
      std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
      (std::vector<std::string>{"VFO:0,0;", "VFO:0,0,100000000000;", "VFO:0,0,7025000;"}));
  EXPECT_EQ(capture->dialFrequency(), 0) << "the dial changes only with the server's reply";

  server.sendText("VFO:0,0,7025000;");
  EXPECT_TRUE(serviceUntil(*capture, [&] { return capture->dialFrequency() == 7025000; }));
}

// An I/Q frame that arrives before the DDS reply is discarded: a dial reply alone does not make
// the session ready, and afterwards only the second frame's values can be read.
TEST(TciCapture, IqCaptureIsNotReadyUntilTheDdsReply) {
  TciTestServer server;
  TciCapture capture(captureSettings(server.port(), 1, 12000, 96000), true);
  ASSERT_TRUE(serviceUntil(capture, [&] { return receivedCommand(server, "IQ_START:1;"); }));
  const std::vector<std::int16_t> early{1, 2, 3, 4};
  server.sendBinary(iqFrame(1, 96000, early));
  server.sendText("VFO:1,0,7025000;");
  ASSERT_TRUE(serviceUntil(capture, [&] { return capture.dialFrequency() == 7025000; }));
  EXPECT_FALSE(capture.ready());
  EXPECT_EQ(capture.sampleRate(), 0);
  EXPECT_EQ(capture.centerFrequency(), 0);

  server.sendText("DDS:1,7000000;");
  const std::vector<std::int16_t> pairs{5, 6, 7, 8};
  server.sendBinary(iqFrame(1, 96000, pairs));
  ASSERT_TRUE(serviceUntil(capture, [&] { return capture.ready(); }));
  EXPECT_EQ(capture.centerFrequency(), 7000000);
  EXPECT_EQ(capture.sampleRate(), 96000);
  EXPECT_EQ(capture.modulation(), "");
  EXPECT_EQ(capture.spectrumInfo(), CaptureSpectrum{}) << "owners read the accessors instead";
  std::vector<std::int16_t> read(8);
  // read counts frames, so four I/Q values give two frames even though four were asked for.
  EXPECT_EQ(capture.read(read.data(), 4), 2u);
  read.resize(4);
  EXPECT_EQ(read, pairs);
}

TEST(TciCapture, AudioCaptureIsReadyWithItsFirstFrameBeforeTheModeReply) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  EXPECT_TRUE(capture->ready());
  EXPECT_EQ(capture->modulation(), "");
  EXPECT_EQ(capture->dialFrequency(), 0);
  EXPECT_EQ(capture->sampleRate(), 12000);
}

// The lower-case "vfo" reply is still taken as a retune; the 512 samples buffered before it are
// dropped and only the 256 after it (-0.5 x 32768 = -16384) can be read.
TEST(TciCapture, RetuningDropsBufferedSamplesAndRaisesTheRevision) {
  TciTestServer server;
  auto capture = readyAudioCapture(server);
  const unsigned long long revision = capture->tuningRevision();
  const std::vector<float> before(512, 0.5f);
  server.sendBinary(audioFrame(0, 12000, before));
  server.sendText("vfo:0,0,7030000;");
  const std::vector<float> after(256, -0.5f);
  server.sendBinary(audioFrame(0, 12000, after));
  ASSERT_TRUE(serviceUntil(*capture, [&] { return capture->dialFrequency() == 7030000; }));
  std::vector<std::int16_t> samples(1024);
  ASSERT_TRUE(serviceUntil(*capture, [&] { return capture->read(samples.data(), 1024) == 256; }));
  EXPECT_EQ(capture->tuningRevision(), revision + 1);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 256,
                          [](std::int16_t v) { return v == -16384; }));
}

// A spot sent before readiness, a call in lower case, and a zero frequency are all dropped;
// exactly seven messages means only the last spot went out. The last two flags choose the trailing
// word: false, true gives "DE".
TEST(TciCapture, SpotsWaitForReadinessAndAreSentByteExact) {
  TciTestServer server;
  TciCapture capture(captureSettings(server.port()), false);
  capture.sendSpot("Q1EARLY", 7025000, 10, 22, true, false);  // not ready: dropped
  ASSERT_TRUE(serviceUntil(capture, [&] { return receivedCommand(server, "AUDIO_START:0;"); }));
  const std::vector<float> silence(256, 0.0f);
  server.sendBinary(audioFrame(0, 12000, silence));
  ASSERT_TRUE(serviceUntil(capture, [&] { return capture.ready(); }));
  capture.sendSpot("q1abc", 7025000, 1, 20, true, false);  // not normalised: dropped
  capture.sendSpot("Q1ABC", 0, 1, 20, true, false);        // no frequency: dropped
  capture.sendSpot("Q1ABC/P", 7025700, -3, 24, false, true);
  ASSERT_TRUE(serviceUntil(capture, [&] { return server.received().size() >= 7; }));
  EXPECT_EQ(server.received().back(), "SPOT:Q1ABC/P,CW,7025700,4294951271,-3 dB 24 WPM DE;");
  EXPECT_EQ(server.received().size(), 7u);
}

// float x as the stream delivers it: times 32768, limited, halves away from zero.
std::int16_t expectedSample(float x) {
  // Uses std::round, so a product of exactly n + 0.5 rounds away from zero: 0.5 gives 16384, -1.0
  // gives -32768 and 1.0 clamps to 32767.
  return static_cast<std::int16_t>(std::round(std::clamp(double{x} * 32768.0, -32768.0, 32767.0)));
}

// The text of every channel the decoder reports, one line each.
std::string decodedText(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = rate;
  KeyloomDecoder decoder(config, SampleKind::Audio);
  decoder.process(samples.data(), samples.size());
  // flush lets characters still held at the end of the samples come out; channels with no text are
  // left out of the result.
  decoder.flush();
  std::string text;
  for (std::size_t i = 0; i < decoder.channelCount(); ++i) {
    const std::optional<keyloom_channel> channel = decoder.channel(i);
    if (!channel) continue;
    const std::optional<std::string> channelText = decoder.text(channel->id);
    if (channelText && !channelText->empty()) text += *channelText + "\n";
  }
  return text;
}

// The server streams a CW call at 700 Hz as float32 mono audio at 12 kHz with the radio on
// 7025 kHz in CW; the capture delivers every sample, and a spot goes back byte-exact.
TEST(TciCaptureEndToEnd, StreamedCwCallArrivesSampleExactAndSpotGoesBack) {
  constexpr std::uint32_t rate = 12000;
  constexpr std::size_t frameLength = 1024;
  kestrune::test_signal::MixSetup setup;
  setup.sampleRate = rate;
  setup.stations.push_back({.text = "CQ DE Q1AB Q1AB K",
                            .wpm = 22.0,
                            .frequencyHz = 700.0,
                            .amplitude = 0.5,
                            .startSeconds = 0.5});
  // A 20 dB SNR against a 0.5-amplitude tone in 500 Hz; at 12000 Hz real this is a noise variance
  // of 0.015, a deviation near 0.122.
  setup.noise = kestrune::test_signal::Noise{20.0, 0.5};
  setup.seed = 7;
  const auto mix = kestrune::test_signal::synthesize(setup);

  TciTestServer server;
  // The replies are registered before the capture connects, so its start-up queries get answered;
  // the lower-case "cw" is expected back as "CW".
  server.replyTo("VFO:0,0;", {"VFO:0,0,7025000;"});
  server.replyTo("MODULATION:0;", {"MODULATION:0,cw;"});
  TciCapture capture(captureSettings(server.port(), 0, rate), false);
  ASSERT_TRUE(serviceUntil(capture, [&] { return receivedCommand(server, "AUDIO_START:0;"); }));

  std::vector<std::int16_t> delivered;
  std::vector<std::int16_t> block(frameLength);
  // Each 1024-sample frame (the last one shorter) is sent, then read until the running total
  // catches up, so the samples arrive in order and the comparison can be exact.
  for (std::size_t start = 0; start < mix.samples.size(); start += frameLength) {
    const std::size_t count = std::min(frameLength, mix.samples.size() - start);
    server.sendBinary(audioFrame(0, rate, std::span(mix.samples).subspan(start, count)));
    const std::size_t goal = start + count;
    ASSERT_TRUE(serviceUntil(capture, [&] {
      delivered.insert(
          delivered.end(), block.begin(),
          block.begin() + static_cast<std::ptrdiff_t>(capture.read(block.data(), block.size())));
      return delivered.size() >= goal;
    }));
  }
  EXPECT_EQ(capture.dialFrequency(), 7025000);
  EXPECT_EQ(capture.modulation(), "CW");
  EXPECT_EQ(capture.sampleRate(), 12000);

  std::vector<std::int16_t> expected(mix.samples.size());
  std::transform(mix.samples.begin(), mix.samples.end(), expected.begin(), expectedSample);
  EXPECT_EQ(delivered, expected);

  // The tone sits 700 Hz above the dial, so the spot goes out at 7025700.
  capture.sendSpot("Q1AB", capture.dialFrequency() + 700, 20, 22, true, false);
  ASSERT_TRUE(serviceUntil(capture, [&] { return server.received().size() >= 7; }));
  EXPECT_EQ(server.received().back(), "SPOT:Q1AB,CW,7025700,4294951271,20 dB 22 WPM CQ;");

  const std::string text = decodedText(delivered, rate);
  // A substring match, so stray characters decoded from the noise outside the call do not fail the
  // test.
  EXPECT_NE(text.find("CQ DE Q1AB Q1AB K"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrune
