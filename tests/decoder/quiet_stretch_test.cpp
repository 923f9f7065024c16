// A receiver that goes quiet for a moment, as a radio mutes it while its operator transmits: the
// input falls to digital silence, or to the sound card's own noise far below the band. The
// stations' signal-to-noise ratios must read as they do without the quiet stretches.
#include "contest_band.h"
#include "keyloom.h"
#include "keyloom_internal.h"
#include "public_decoding.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::test_signal;
using namespace kestrune::decoder_test;

namespace {

struct Stretch {
  double atSeconds;
  double seconds;
};

// Quiet stretches at the start (the receiver started before the radio) and across calls.
struct Placement {
  const char* label;
  std::vector<Stretch> stretches;
};

const Placement placements[] = {
    {"2 s before the band", {{0.0, 2.3}}},
    {"0.5 s, 1.5 s and 3 s across calls", {{4.1, 0.5}, {8.7, 1.5}, {13.2, 3.0}}},
    {"1.5 s every 5 s", {{3.6, 1.5}, {8.6, 1.5}, {13.6, 1.5}}},
};

// Digital silence, or noise this many dB below the band's.
const std::optional<double> quietLevels[] = {std::nullopt, 60.0, 75.0, 90.0};

std::string levelLabel(const std::optional<double>& below) {
  return below ? "noise " + std::to_string(static_cast<int>(*below)) + " dB below the band"
               : "digital silence";
}

Mix muted(const Mix& mix, const Placement& placement, const std::optional<double>& below,
          double bandDbfs) {
  Mix out = mix;
  std::uint64_t seed = 5;
  for (const Stretch& s : placement.stretches) {
    Mute mute{.noiseDbfs = std::nullopt, .seed = seed++};
    if (below) mute.noiseDbfs = bandDbfs - *below;
    out = withMute(out, s.atSeconds, s.seconds, mute);
  }
  return out;
}

struct Readings {
  std::vector<float> stations;  // each station's channel after the flush
  float highest = -INFINITY;    // the highest any channel read while the band was decoded
};

Readings readSnrs(SampleLayout layout, const MixSetup& setup, const Mix& mix) {
  PublicDecoderPtr decoder = decoderFor(layout);
  Readings readings;
  decode(decoder.get(), mix, [&] {
    for (const keyloom_channel& channel : channels(decoder.get()))
      readings.highest = std::max(readings.highest, channel.snr_db);
  });
  for (const Station& station : setup.stations) {
    const auto channel = channelAt(decoder.get(), station.frequencyHz);
    EXPECT_TRUE(channel) << "no channel at " << station.frequencyHz << " Hz";
    readings.stations.push_back(channel ? channel->snr_db : NAN);
  }
  return readings;
}

// A band that varies on its own: every sample scaled by a gain that follows the signal.
struct Variation {
  const char* label;
  std::function<double(const Mix& mix, std::size_t frame)> gainDb;
};

Mix varied(Mix mix, const Variation& variation) {
  const std::size_t width = mix.layout == SampleLayout::Iq ? 2 : 1;
  for (std::size_t k = 0; k < mix.frames; ++k) {
    const float gain = static_cast<float>(std::pow(10.0, variation.gainDb(mix, k) / 20.0));
    for (std::size_t c = 0; c < width; ++c) mix.samples[k * width + c] *= gain;
  }
  return mix;
}

}  // namespace

// A strong station keying beside the weak ones, while the radio's AGC pulls the whole band down
// under each of its elements, or a band that fades slowly: no gap in reception, and no word is
// taken as cut.
TEST(QuietStretch, ABandThatVariesOnItsOwnHasNoGap) {
  // The band 26 dB down, so that the strong station stands 55 dB above its noise in 500 Hz.
  constexpr double bandLevelDb = -26.0;
  constexpr double strongAmplitude = 0.6;
  constexpr std::size_t strong = std::size(band);
  // An AGC that holds the strong station at its threshold pulls everything down with it.
  const auto agc = [](double depthDb) {
    return [depthDb](const Mix& mix, std::size_t k) {
      const double over = std::pow(10.0, depthDb / 20.0);
      const double keyed = static_cast<double>(mix.stations[strong].envelope[k]);
      return -20.0 * std::log10(1.0 + keyed * (over - 1.0));
    };
  };
  const auto fade = [](double depthDb, double periodSeconds) {
    return [depthDb, periodSeconds](const Mix& mix, std::size_t k) {
      const double t = static_cast<double>(k) / mix.sampleRate;
      return -depthDb * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * t / periodSeconds));
    };
  };
  const Variation variations[] = {
      {"AGC 30 dB under a strong station's elements", agc(30.0)},
      {"AGC 50 dB under a strong station's elements", agc(50.0)},
      {"the band fading by 25 dB every 4 s", fade(25.0, 4.0)},
  };
  for (const SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "audio");
    MixSetup setup = bandSetup(layout, bandLevelDb);
    const double strongHz = layout == SampleLayout::Iq ? 800.0 : 2400.0;
    setup.stations.push_back({.text = "CQ TEST W1AW W1AW TEST CQ TEST W1AW W1AW TEST",
                              .wpm = 32.0,
                              .frequencyHz = strongHz,
                              .amplitude = strongAmplitude,
                              .startSeconds = 0.4});
    const Mix mix = synthesize(setup);
    for (const Variation& variation : variations) {
      SCOPED_TRACE(variation.label);
      PublicDecoderPtr decoder = decoderFor(layout);
      std::size_t cut = 0;
      const auto countCut = [&] {
        for (const keyloom_channel& channel : channels(decoder.get()))
          for (const keyloom_character& c : characters(decoder.get(), channel.id))
            cut += (c.source & KL_SOURCE_GAP) != 0;
      };
      decode(decoder.get(), varied(mix, variation), countCut);
      EXPECT_EQ(decoder->gap_count, 0u);
      EXPECT_EQ(cut, 0u) << "characters marked as cut by a gap";
      const auto strongChannel = channelAt(decoder.get(), strongHz);
      ASSERT_TRUE(strongChannel);
      EXPECT_NE(text(decoder.get(), strongChannel->id).find("W1AW"), std::string::npos);
    }
  }
}

// The band's median is measured every so many frames; one may fall due while the analysis window
// slides into the quiet, half of it already quiet. The quiet is found all the same, whichever
// frame the median falls due in, and the median of the band stands through it.
TEST(QuietStretch, IsFoundWhereverTheBandsMedianFallsDue) {
  MixSetup setup;
  setup.seconds = 4.0;
  setup.noise = Noise{0.0, noiseReference};
  const Mix noise = synthesize(setup);
  PublicDecoderPtr probe = audioDecoder(200.0f, 2600.0f);
  const auto period = static_cast<std::size_t>(probe->median_period);
  const double hopSeconds = static_cast<double>(probe->geometry.hop) / audioRate;
  for (std::size_t shift = 0; shift < period; ++shift) {
    SCOPED_TRACE("quiet from hop " + std::to_string(160 + shift));
    const Mix mix = withMute(noise, hopSeconds * static_cast<double>(160 + shift), 1.5,
                             Mute{.noiseDbfs = bandNoiseDbfs(setup) - 70.0, .seed = 9});
    PublicDecoderPtr decoder = audioDecoder(200.0f, 2600.0f);
    float before = 0.0f;
    const auto quietFrame = static_cast<std::uint64_t>(160 + shift);
    decode(decoder.get(), mix, [&] {
      if (decoder->frame_count < quietFrame) before = decoder->band_median;
      if (decoder->frame_count > quietFrame + 20 && decoder->frame_count < quietFrame + 120) {
        EXPECT_NEAR(10.0 * std::log10(decoder->band_median / before), 0.0, 3.0)
            << "frame " << decoder->frame_count;
      }
    });
    EXPECT_EQ(decoder->gap_count, 1u);
  }
}

TEST(QuietStretch, StationsReadTheirOwnSnrAroundQuietStretches) {
  for (const SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "audio");
    const MixSetup setup = bandSetup(layout);
    const Mix mix = synthesize(setup);
    const Readings without = readSnrs(layout, setup, mix);
    for (const Placement& placement : placements) {
      for (const std::optional<double>& below : quietLevels) {
        SCOPED_TRACE(std::string(placement.label) + ", " + levelLabel(below));
        const Readings with =
            readSnrs(layout, setup, muted(mix, placement, below, bandNoiseDbfs(setup)));
        for (std::size_t i = 0; i < std::size(band); ++i)
          EXPECT_NEAR(with.stations[i], without.stations[i], 3.0) << band[i].text;
        EXPECT_LE(with.highest, without.highest + 3.0) << "no channel reads far above the band";
      }
    }
  }
}

}  // namespace kestrune
