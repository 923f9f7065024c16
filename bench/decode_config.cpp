#include "decode_config.h"

#include <algorithm>
#include <cmath>

namespace kestrune::bench {
namespace {

// Half the rate as a float that does not exceed it, so that rounding cannot push an edge past
// what the decoder accepts.
float halfRate(std::uint32_t sampleRate) {
  const double half = sampleRate / 2.0;
  float edge = static_cast<float>(half);
  if (static_cast<double>(edge) > half) edge = std::nextafter(edge, 0.0f);
  return edge;
}

}  // namespace

SampleKind inputKind(const WavFormat& format) {
  return format.channels == 2 ? SampleKind::Iq : SampleKind::Audio;
}

keyloom_config decodeConfig(const DecodeOptions& options, const WavFormat& format) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = format.sampleRate;
  config.max_channels = options.channelLimit;
  const float half = halfRate(format.sampleRate);
  if (inputKind(format) == SampleKind::Iq) {
    config.low_hz = options.lowHz.value_or(-half);
    config.high_hz = options.highHz.value_or(half);
  } else {
    config.low_hz = options.lowHz.value_or(defaultAudioLowHz);
    config.high_hz = options.highHz.value_or(std::min(defaultAudioHighHz, half));
  }
  return config;
}

}  // namespace kestrune::bench
