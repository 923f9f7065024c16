// The program's decoder wrapper: a refused call becomes one exception carrying the program's
// sentence and the decoder's errno, and a keyed call decodes to its text.
#include "decoder/keyloom_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

// Used both as the configured sample rate and to size test buffers: rate / 10 is 4800 samples, a
// tenth of a second.
constexpr std::uint32_t rate = 48000;
constexpr const char* initFailure =
    "Could not initialize libkeyloom for the selected decoder range.";
constexpr const char* processFailure = "libkeyloom could not process the audio stream.";

// Starts from the library defaults set by kl_config_init and overrides only the rate and the 200
// to 1200 Hz band, so each refused case below differs from an accepted setup by a single change.
keyloom_config audioConfig() {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = rate;
  config.low_hz = 200.0f;
  config.high_hz = 1200.0f;
  return config;
}

TEST(KeyloomDecoder, RefusedConfigurationThrowsTheSentenceAndTheDecodersReason) {
  struct Case {
    const char* label;
    SampleKind kind;
    void (*change)(keyloom_config&);
  };
  // Each case breaks one rule: a low edge of 1500 above the 1200 high edge, a zero sample rate,
  // zero channel slots, and an I/Q low edge of -48000, beyond -rate/2 = -24000.
  const Case cases[] = {
      {"band upside down", SampleKind::Audio, [](keyloom_config& c) { c.low_hz = 1500.0f; }},
      {"no sample rate", SampleKind::Audio, [](keyloom_config& c) { c.sample_rate = 0; }},
      {"no channel slots", SampleKind::Iq, [](keyloom_config& c) { c.max_channels = 0; }},
      {"I/Q band beyond half the rate", SampleKind::Iq,
       [](keyloom_config& c) { c.low_hz = -static_cast<float>(rate); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    keyloom_config config = audioConfig();
    c.change(config);
    try {
      // Construction alone must throw; reaching ADD_FAILURE means the configuration was accepted.
      KeyloomDecoder decoder(config, c.kind);
      ADD_FAILURE() << "the decoder took the configuration";
    } catch (const KeyloomError& e) {
      EXPECT_STREQ(e.what(), initFailure);
      // The message is the program's fixed sentence, while code() keeps the library's errno, here
      // EINVAL for every refused setting.
      EXPECT_EQ(e.code(), EINVAL);
    }
  }
}

TEST(KeyloomDecoder, InputAfterTheFlushFailsUntilTheReset) {
  KeyloomDecoder decoder(audioConfig(), SampleKind::Audio);
  const std::vector<std::int16_t> silence(rate / 10);
  decoder.process(silence.data(), silence.size());
  // After a flush the decoder refuses more input with EINVAL; only reset, below, makes it accept
  // input again.
  decoder.flush();
  try {
    decoder.process(silence.data(), silence.size());
    ADD_FAILURE() << "a flushed decoder took input";
  } catch (const KeyloomError& e) {
    EXPECT_STREQ(e.what(), processFailure);
    EXPECT_EQ(e.code(), EINVAL);
  }
  decoder.reset();
  EXPECT_NO_THROW(decoder.process(silence.data(), silence.size()));
}

TEST(KeyloomDecoder, KeyedCallReadsBackAsTextAndCharacters) {
  kestrune::test_signal::MixSetup setup;
  setup.sampleRate = rate;
  // One station keys the text at 22 wpm on 700 Hz, starting half a second in; the fixed seed makes
  // the synthesized mix the same on every run.
  setup.stations.push_back({.text = "CQ DE Q1AB Q1AB K",
                            .wpm = 22.0,
                            .frequencyHz = 700.0,
                            .amplitude = 0.5,
                            .startSeconds = 0.5});
  setup.seed = 7;
  const std::vector<std::int16_t> pcm =
      kestrune::test_signal::toPcm16(kestrune::test_signal::synthesize(setup).samples);

  KeyloomDecoder decoder(audioConfig(), SampleKind::Audio);
  decoder.process(pcm.data(), pcm.size());
  decoder.flush();

  // Keeps the channel nearest 700 Hz; on equal distance the strict comparison keeps the earlier
  // index.
  std::optional<keyloom_channel> nearest;
  for (std::size_t i = 0; i < decoder.channelCount(); ++i) {
    const std::optional<keyloom_channel> channel = decoder.channel(i);
    ASSERT_TRUE(channel);
    if (!nearest ||
        std::fabs(channel->frequency_hz - 700.0f) < std::fabs(nearest->frequency_hz - 700.0f))
      nearest = channel;
  }
  ASSERT_TRUE(nearest);
  const std::optional<std::string> text = decoder.text(nearest->id);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Q1AB"), std::string::npos) << *text;
  const auto characters = decoder.characters(nearest->id);
  ASSERT_TRUE(characters);
  EXPECT_FALSE(characters->empty());

  // An index equal to channelCount is one past the end and must give an empty optional, as must an
  // id 1000 above one that exists.
  EXPECT_FALSE(decoder.channel(decoder.channelCount()));
  EXPECT_FALSE(decoder.text(nearest->id + 1000));
}

}  // namespace
}  // namespace kestrune
