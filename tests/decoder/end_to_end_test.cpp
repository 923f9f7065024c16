// Morse audio in, text out: keyed test signals in 16-bit blocks as the receiver hands them over,
// read back through the public queries only.
#include "keyloom.h"
#include "public_decoding.h"
#include "text_metrics/text_metrics.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::test_signal;
using namespace kestrune::decoder_test;

namespace {

constexpr double leadSeconds = 0.5;  // noise before the first element
const std::string cqText = "CQ TEST DE DL1ABC DL1ABC K";

// Words of a text that consist only of characters with the given tag.
std::vector<std::string> wordsTagged(const std::vector<keyloom_character>& list, std::int32_t tag) {
  std::vector<std::string> words;
  std::string word;
  bool allTagged = true;
  for (const keyloom_character& c : list) {
    word += static_cast<char>(c.ch);
    allTagged = allTagged && c.tag == tag;
    if (c.spaces > 0) {
      if (allTagged) words.push_back(word);
      word.clear();
      allTagged = true;
    }
  }
  if (!word.empty() && allTagged) words.push_back(word);
  return words;
}

struct SingleStationCase {
  const char* label;
  SampleLayout layout;
  double wpm;
  double frequencyHz;
  float lowHz;
  float highHz;
};

MixSetup singleStation(const SingleStationCase& c, double snrDb, double jitter,
                       std::uint64_t seed) {
  constexpr double amplitude = 0.1;
  MixSetup setup;
  setup.sampleRate = c.layout == SampleLayout::Iq ? iqRate : audioRate;
  setup.layout = c.layout;
  setup.stations.push_back({.text = cqText,
                            .wpm = c.wpm,
                            .frequencyHz = c.frequencyHz,
                            .amplitude = amplitude,
                            .jitter = jitter,
                            .startSeconds = leadSeconds});
  setup.noise = Noise{snrDb, amplitude};
  setup.seed = seed;
  return setup;
}

PublicDecoderPtr decoderFor(const SingleStationCase& c) {
  return c.layout == SampleLayout::Iq ? iqDecoder(c.lowHz, c.highHz)
                                      : audioDecoder(c.lowHz, c.highHz);
}

}  // namespace

TEST(EndToEnd, ReadsACallFromTheFirstCharacterWithTheCallsignTagged) {
  const SingleStationCase cases[] = {
      {"audio, 20 WPM", SampleLayout::Real, 20.0, 700.0, 200.0f, 1200.0f},
      {"audio, 35 WPM", SampleLayout::Real, 35.0, 700.0, 200.0f, 1200.0f},
      {"I/Q at 192 kHz, 5 kHz below the centre", SampleLayout::Iq, 20.0, -5000.0, -8000.0f,
       -2000.0f},
  };
  for (const SingleStationCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Mix mix = synthesize(singleStation(c, 6.0, 0.0, 7));
    PublicDecoderPtr decoder = decoderFor(c);
    ASSERT_TRUE(decoder);
    decode(decoder.get(), mix);

    const auto channel = channelAt(decoder.get(), c.frequencyHz);
    ASSERT_TRUE(channel) << "no channel at the station's pitch";
    // The first "CQ" is keyed before the channel has learnt the speed; the replay of the
    // frames kept while it acquired decodes it all the same.
    EXPECT_EQ(trimmed(text(decoder.get(), channel->id)), cqText);
    const auto list = characters(decoder.get(), channel->id);
    EXPECT_EQ(wordsTagged(list, KL_TAG_CALLSIGN), (std::vector<std::string>{"DL1ABC", "DL1ABC"}));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const keyloom_character& ch) {
      return ch.tag == KL_TAG_TENTATIVE;
    })) << "the flush commits everything";
    EXPECT_NEAR(channel->wpm, c.wpm, 0.1 * c.wpm);
    EXPECT_EQ(channel->character_count, list.size());
  }
}

TEST(EndToEnd, ShowsCharactersAsTentativeBeforeCommittingThem) {
  const SingleStationCase c{"audio, 20 WPM", SampleLayout::Real, 20.0, 700.0, 200.0f, 1200.0f};
  const Mix mix = synthesize(singleStation(c, 6.0, 0.0, 8));
  PublicDecoderPtr decoder = audioDecoder();
  // The letter last shown as tentative at each place of the channel's list.
  std::map<std::size_t, std::uint8_t> shownTentative;
  decode(decoder.get(), mix, [&] {
    const auto channel = channelAt(decoder.get(), c.frequencyHz);
    if (!channel) return;
    const auto list = characters(decoder.get(), channel->id);
    const auto firstTentative =
        std::find_if(list.begin(), list.end(),
                     [](const keyloom_character& ch) { return ch.tag == KL_TAG_TENTATIVE; });
    ASSERT_TRUE(std::all_of(firstTentative, list.end(), [](const keyloom_character& ch) {
      return ch.tag == KL_TAG_TENTATIVE;
    })) << "committed characters come first, tentative ones after them";
    for (auto it = firstTentative; it != list.end(); ++it)
      shownTentative[static_cast<std::size_t>(it - list.begin())] = it->ch;
  });

  const auto channel = channelAt(decoder.get(), c.frequencyHz);
  ASSERT_TRUE(channel);
  const auto final = characters(decoder.get(), channel->id);
  EXPECT_EQ(trimmed(text(decoder.get(), channel->id)), cqText);
  std::size_t confirmed = 0;
  for (std::size_t i = 0; i < final.size(); ++i) {
    const auto shown = shownTentative.find(i);
    if (shown != shownTentative.end() && shown->second == final[i].ch) ++confirmed;
  }
  // Every character of the text was shown before it was final, and took its word's tag then.
  EXPECT_EQ(confirmed, final.size());
  EXPECT_EQ(wordsTagged(final, KL_TAG_CALLSIGN), (std::vector<std::string>{"DL1ABC", "DL1ABC"}));
}

namespace {

struct Sent {
  const char* text;
  double wpm;
  double snrDb;  // in 500 Hz
};

// The stations keyed in noise at 0 dB for a tone of the reference amplitude, pitchStepHz apart
// from firstPitchHz up, the n-th starting at firstStartSeconds + n x startStepSeconds.
MixSetup keyedBand(std::span<const Sent> sent, double firstPitchHz, double pitchStepHz,
                   double firstStartSeconds, double startStepSeconds) {
  constexpr double noiseReference = 0.02;
  MixSetup setup;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const double n = static_cast<double>(i);
    setup.stations.push_back({.text = sent[i].text,
                              .wpm = sent[i].wpm,
                              .frequencyHz = firstPitchHz + pitchStepHz * n,
                              .amplitude = noiseReference * std::pow(10.0, sent[i].snrDb / 20.0),
                              .phaseRadians = 0.9 * n,
                              .startSeconds = firstStartSeconds + startStepSeconds * n});
  }
  setup.noise = Noise{0.0, noiseReference};
  setup.seed = 11;
  return setup;
}

}  // namespace

TEST(EndToEnd, ReadsEightStationsAtOnce) {
  // 0 dB in 500 Hz is the edge of what the decoder reads: a lone station there stays below 5 %
  // with about half of all noise seeds, from +2 dB on with every one. The seed is fixed.
  const Sent sent[] = {
      {"CQ CQ DE K1ABC K1ABC K", 18.0, 0.0},   {"TEST DL2XYZ DL2XYZ TEST", 38.0, 15.0},
      {"G4ABC DE F5XYZ 5NN TU", 25.0, 4.0},    {"CQ TEST ON4KST ON4KST", 30.0, 10.0},
      {"QRZ DE W9QQ W9QQ K", 22.0, 2.0},       {"UR RST 599 599 TU 73 DE JA1ZZ", 34.0, 12.0},
      {"CQ DX DE SP3QWE SP3QWE K", 20.0, 6.0}, {"R TU 73 GL DE EA8TX EA8TX", 28.0, 8.0},
  };
  const MixSetup setup = keyedBand(sent, 450.0, 270.0, 0.3, 0.17);
  const Mix mix = synthesize(setup);
  PublicDecoderPtr decoder = audioDecoder(200.0f, 2800.0f);
  decode(decoder.get(), mix);

  for (std::size_t i = 0; i < std::size(sent); ++i) {
    const Station& station = setup.stations[i];
    SCOPED_TRACE(station.text);
    const auto channel = channelAt(decoder.get(), station.frequencyHz);
    ASSERT_TRUE(channel) << "no channel at " << station.frequencyHz << " Hz";
    const std::string decoded = text(decoder.get(), channel->id);
    EXPECT_LT(kestrune::text_metrics::characterErrorRate(station.text, decoded), 0.05)
        << "decoded \"" << decoded << "\"";
  }
}

namespace {

// Six stations keying from the first moments of the recording, as a capture started in the
// middle of a busy band hears them.
constexpr Sent busyBand[] = {
    {"CQ CQ DE K1ABC K1ABC K", 18.0, 8.0}, {"TEST DL2XYZ DL2XYZ TEST", 21.0, 15.0},
    {"G4ABC DE F5XYZ 5NN TU", 24.0, 4.0},  {"CQ TEST ON4KST ON4KST", 27.0, 12.0},
    {"UR RST 599 599 TU 73", 30.0, 10.0},  {"R TU 73 GL DE EA8TX", 33.0, 6.0},
};

MixSetup busyBandSetup() { return keyedBand(busyBand, 500.0, 300.0, 0.0, 0.1); }

struct StationResult {
  float snrDb;
  std::string text;
};

// Each station's channel after decoding the mix and flushing.
std::vector<StationResult> decodeBusyBand(const Mix& mix) {
  PublicDecoderPtr decoder = audioDecoder(200.0f, 2800.0f);
  decode(decoder.get(), mix);
  std::vector<StationResult> results;
  const MixSetup setup = busyBandSetup();
  for (const Station& station : setup.stations) {
    const auto channel = channelAt(decoder.get(), station.frequencyHz);
    EXPECT_TRUE(channel) << "no channel at " << station.frequencyHz << " Hz";
    results.push_back(channel ? StationResult{channel->snr_db, text(decoder.get(), channel->id)}
                              : StationResult{NAN, ""});
  }
  return results;
}

}  // namespace

// A desktop capture delivers exact zeros until something plays. The noise floor must not learn
// from them: the stations' SNRs stay within the decoder's usual few dB of what they were sent at
// (not 60 dB), and their texts read as well as without the zeros.
TEST(EndToEnd, DigitalSilenceBeforeTheBandLeavesSnrsAndTextsAsWithout) {
  const Mix mix = synthesize(busyBandSetup());
  const std::vector<StationResult> without = decodeBusyBand(mix);
  for (const double seconds : {0.7, 1.0, 2.0}) {
    SCOPED_TRACE(std::to_string(seconds) + " s of zeros");
    const std::vector<StationResult> with = decodeBusyBand(withDigitalSilence(mix, 0.0, seconds));
    for (std::size_t i = 0; i < std::size(busyBand); ++i) {
      SCOPED_TRACE(busyBand[i].text);
      EXPECT_GE(with[i].snrDb, busyBand[i].snrDb - 4.0);
      EXPECT_LE(with[i].snrDb, busyBand[i].snrDb + 10.0);
      using kestrune::text_metrics::characterErrorRate;
      EXPECT_LE(characterErrorRate(busyBand[i].text, with[i].text),
                characterErrorRate(busyBand[i].text, without[i].text) + 0.1)
          << "decoded \"" << with[i].text << "\", without the zeros \"" << without[i].text << "\"";
    }
  }
}

// A capture that drops out for a while delivers exact zeros meanwhile: the channels' noise floors
// hold through them, and decoding goes on after them.
TEST(EndToEnd, ADropoutOfDigitalSilenceLeavesSnrsAsWithout) {
  const Mix mix = synthesize(busyBandSetup());
  const std::vector<StationResult> without = decodeBusyBand(mix);
  for (const double seconds : {1.5, 5.0}) {
    SCOPED_TRACE(std::to_string(seconds) + " s dropout");
    const std::vector<StationResult> with = decodeBusyBand(withDigitalSilence(mix, 4.5, seconds));
    for (std::size_t i = 0; i < std::size(busyBand); ++i) {
      SCOPED_TRACE(busyBand[i].text);
      EXPECT_NEAR(with[i].snrDb, without[i].snrDb, 1.0);
      const std::string sent = busyBand[i].text;
      const std::string lastWord = sent.substr(sent.rfind(' ') + 1);
      const std::string decoded = trimmed(with[i].text);
      EXPECT_TRUE(decoded.ends_with(" " + lastWord)) << "decoded \"" << decoded << "\"";
    }
  }
}

TEST(EndToEnd, FollowsHandKeyedTiming) {
  const SingleStationCase c{"audio, 25 WPM", SampleLayout::Real, 25.0, 700.0, 200.0f, 1200.0f};
  constexpr double jitter = 0.1;  // each element's length varies by 10 % (standard deviation)
  const Mix mix = synthesize(singleStation(c, 10.0, jitter, 3));
  PublicDecoderPtr decoder = audioDecoder();
  decode(decoder.get(), mix);
  const auto channel = channelAt(decoder.get(), c.frequencyHz);
  ASSERT_TRUE(channel);
  EXPECT_EQ(trimmed(text(decoder.get(), channel->id)), cqText);
}

TEST(EndToEnd, NoiseAloneGivesNoText) {
  constexpr double seconds = 20.0;
  struct NoiseCase {
    const char* label;
    SampleLayout layout;
    double referenceAmplitude;  // noise level: 0 dB against a tone of this amplitude
  };
  const NoiseCase cases[] = {
      {"quiet audio", SampleLayout::Real, 0.01},
      {"loud audio", SampleLayout::Real, 0.3},
      {"loud I/Q", SampleLayout::Iq, 0.3},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.label);
    MixSetup setup;
    setup.layout = c.layout;
    setup.sampleRate = c.layout == SampleLayout::Iq ? iqRate : audioRate;
    setup.seconds = seconds;
    setup.noise = Noise{0.0, c.referenceAmplitude};
    setup.seed = 5;
    PublicDecoderPtr decoder =
        c.layout == SampleLayout::Iq ? iqDecoder(-8000.0f, 8000.0f) : audioDecoder(200.0f, 4000.0f);
    decode(decoder.get(), synthesize(setup));
    for (const keyloom_channel& channel : channels(decoder.get()))
      EXPECT_EQ(text(decoder.get(), channel.id), "")
          << "channel at " << channel.frequency_hz << " Hz";
  }
}

}  // namespace kestrune
