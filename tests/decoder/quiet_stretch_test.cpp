// A receiver that goes quiet for a moment, as a radio mutes it while its operator transmits: the
// input falls to digital silence, or to the sound card's own noise far below the band. The
// stations' signal-to-noise ratios must read as they do without the quiet stretches.
#include "keyloom.h"
#include "public_decoding.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::test_signal;
using namespace kestrune::decoder_test;

namespace {

struct Sent {
  const char* text;
  double wpm;
  double snrDb;  // in 500 Hz
};

// A contest band: each station sends its call again and again.
constexpr Sent band[] = {
    {"CQ TEST S56PW S56PW TEST CQ TEST S56PW S56PW TEST", 24.0, 8.0},
    {"TU 5NN OK9QYG OK9QYG TU 5NN OK9QYG OK9QYG", 28.0, 12.0},
    {"CQ 9A6SXK 9A6SXK TEST CQ 9A6SXK 9A6SXK TEST", 22.0, 5.0},
    {"DE K2TW K2TW 5NN TU DE K2TW K2TW 5NN TU DE K2TW", 30.0, 14.0},
    {"CQ TEST DL1ABC DL1ABC CQ TEST DL1ABC DL1ABC", 26.0, 10.0},
};
constexpr double noiseReference = 0.02;
constexpr double bandStartSeconds = 0.3;

MixSetup bandSetup(SampleLayout layout) {
  MixSetup setup;
  setup.layout = layout;
  setup.sampleRate = layout == SampleLayout::Iq ? iqRate : audioRate;
  const double firstPitchHz = layout == SampleLayout::Iq ? -1400.0 : 500.0;
  for (std::size_t i = 0; i < std::size(band); ++i) {
    const double n = static_cast<double>(i);
    setup.stations.push_back({.text = band[i].text,
                              .wpm = band[i].wpm,
                              .frequencyHz = firstPitchHz + 420.0 * n,
                              .amplitude = noiseReference * std::pow(10.0, band[i].snrDb / 20.0),
                              .phaseRadians = 0.7 * n,
                              .startSeconds = bandStartSeconds + 0.23 * n});
  }
  setup.noise = Noise{0.0, noiseReference};
  setup.seed = 23;
  return setup;
}

PublicDecoderPtr decoderFor(SampleLayout layout) {
  return layout == SampleLayout::Iq ? iqDecoder(-1800.0f, 1000.0f) : audioDecoder(200.0f, 2600.0f);
}

// The band's noise power per sample frame, in dB below full scale.
double bandNoiseDbfs(const MixSetup& setup) {
  return 10.0 * std::log10(noiseVariance(*setup.noise, setup.sampleRate, setup.layout));
}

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

std::vector<float> stationSnrs(SampleLayout layout, const MixSetup& setup, const Mix& mix) {
  PublicDecoderPtr decoder = decoderFor(layout);
  decode(decoder.get(), mix);
  std::vector<float> snrs;
  for (const Station& station : setup.stations) {
    const auto channel = channelAt(decoder.get(), station.frequencyHz);
    EXPECT_TRUE(channel) << "no channel at " << station.frequencyHz << " Hz";
    snrs.push_back(channel ? channel->snr_db : NAN);
  }
  return snrs;
}

}  // namespace

TEST(QuietStretch, StationsReadTheirOwnSnrAroundQuietStretches) {
  for (const SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "audio");
    const MixSetup setup = bandSetup(layout);
    const Mix mix = synthesize(setup);
    const std::vector<float> without = stationSnrs(layout, setup, mix);
    for (const Placement& placement : placements) {
      for (const std::optional<double>& below : quietLevels) {
        SCOPED_TRACE(std::string(placement.label) + ", " + levelLabel(below));
        const std::vector<float> with =
            stationSnrs(layout, setup, muted(mix, placement, below, bandNoiseDbfs(setup)));
        for (std::size_t i = 0; i < std::size(band); ++i)
          EXPECT_NEAR(with[i], without[i], 3.0) << band[i].text;
      }
    }
  }
}

}  // namespace kestrune
