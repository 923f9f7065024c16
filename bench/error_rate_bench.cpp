/*
 * Builds one synthesized station for each cell of the table, decodes it in receiver-sized blocks,
 * and prints its character error rate against the sent text. stationSignal makes 16-bit PCM of one
 * 700 Hz station in noise for a given keying, speed, SNR and seed. decodedText runs a
 * KeyloomDecoder over that PCM, flushes it, and keeps the text of the channel nearest 700 Hz.
 * runErrorRateTable walks keyings, then speeds, then SNRs, giving each cell the next seed counted
 * up from 7001, so every run reproduces the same signals.
 */
#include "error_rate_bench.h"

#include "decode_options.h"
#include "decoder.h"
#include "receiver_block.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "text_metrics/text_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrune::bench {
namespace {

using namespace kestrune::test_signal;

constexpr std::uint32_t sampleRate = 48000;
constexpr float bandLowHz = 100.0f;
constexpr float bandHighHz = 3000.0f;
constexpr double stationHz = 700.0;
// Small enough that noise at -9 dB in 500 Hz stays well inside 16-bit full scale.
constexpr double stationAmplitude = 0.01;
constexpr double startSeconds = 0.5;
constexpr double handJitter = 0.10;
// A channel this close to the station is the station's; others are noise or splatter.
constexpr float matchToleranceHz = 50.0f;
constexpr std::uint64_t firstSeed = 7001;
constexpr double percent = 100.0;

// Machine keying gets exact element lengths (zero jitter); only Hand keying gets handJitter.
double jitterOf(Keying keying) { return keying == Keying::Hand ? handJitter : 0.0; }

const char* keyingName(Keying keying) { return keying == Keying::Hand ? "hand" : "machine"; }

std::vector<std::int16_t> stationSignal(std::string_view text, Keying keying, double wpm,
                                        double snrDb, std::uint64_t seed) {
  MixSetup setup;
  setup.sampleRate = sampleRate;
  setup.stations = {{.text = std::string(text),
                     .wpm = wpm,
                     .frequencyHz = stationHz,
                     .amplitude = stationAmplitude,
                     .jitter = jitterOf(keying),
                     .startSeconds = startSeconds}};
  setup.noise = Noise{snrDb, stationAmplitude};
  setup.seed = seed;
  return toPcm16(synthesize(setup).samples);
}

std::string decodedText(const std::vector<std::int16_t>& pcm) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = sampleRate;
  config.low_hz = bandLowHz;
  config.high_hz = bandHighHz;
  config.max_channels = defaultChannelLimit;
  KeyloomDecoder decoder(config, SampleKind::Audio);
  // The last block takes only what remains. With a 1000-frame block and 2500 samples, the decoder
  // sees 1000, 1000 and then 500.
  const std::size_t block = receiverBlockFrames(sampleRate);
  for (std::size_t at = 0; at < pcm.size(); at += block)
    decoder.process(pcm.data() + at, std::min(block, pcm.size() - at));
  // Flushing lets characters still held inside the decoder reach the channel reports read below.
  decoder.flush();

  std::string text;
  // Starting at the tolerance means only channels within 50 Hz qualify, and the `<=` accepts one
  // at exactly 50 Hz. With channels at 760 and 690 Hz, 760 is 60 Hz away and rejected, while 690
  // is 10 Hz away and chosen. On a tie the later channel wins. If no channel qualifies, the result
  // is empty text.
  float nearest = matchToleranceHz;
  for (const ChannelReport& channel : channelReports(decoder)) {
    const float distance = std::fabs(channel.frequencyHz - static_cast<float>(stationHz));
    if (distance <= nearest) {
      nearest = distance;
      text = channel.text;
    }
  }
  return text;
}

}  // namespace

void runErrorRateTable(const ErrorRateSweep& sweep) {
  std::printf(
      "Character error rate: one station at %.0f Hz, %u Hz real, band %.0f to %.0f Hz, SNR in 500 "
      "Hz\n",
      stationHz, sampleRate, bandLowHz, bandHighHz);
  std::printf("%-8s %4s", "keying", "WPM");
  for (double snr : sweep.snrsDb) std::printf(" %+6.0f dB", snr);
  std::printf("\n");
  std::fflush(stdout);

  // The seed moves on once per cell across the whole table, so no two cells share noise, yet the
  // table is repeatable.
  std::uint64_t seed = firstSeed;
  for (Keying keying : sweep.keyings) {
    for (double wpm : sweep.wpms) {
      std::printf("%-8s %4.0f", keyingName(keying), wpm);
      for (double snr : sweep.snrsDb) {
        const std::string decoded =
            decodedText(stationSignal(sweep.text, keying, wpm, snr, seed++));
        // The rate from characterErrorRate is scaled by 100 and printed as a percentage.
        std::printf(" %8.1f%%", percent * text_metrics::characterErrorRate(sweep.text, decoded));
        // Each cell is flushed as soon as it is done, because every cell costs a full synthesis
        // and decode.
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
}

}  // namespace kestrune::bench
