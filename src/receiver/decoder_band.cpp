/*
 * Builds a keyloom configuration from the sample rate, the decode range and the channel-slot
 * count.
 */
#include "receiver/decoder_band.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrune {
namespace {

// The decoder's window: twice 64 ms of input.
constexpr double decoderWindowSeconds = 0.064;
// Signals at the range's edges need the bins around them.
constexpr float marginBins = 12.0f;

}  // namespace

keyloom_config decoderConfig(SampleKind kind, int sampleRate, std::pair<int, int> range,
                             int channelSlots) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = static_cast<std::uint32_t>(sampleRate);
  // Example: at 48000 Hz, 48000 × 0.064 = 3072, so fft_size is 6144 and the margin is 12 × 48000 /
  // 6144 = 93.75 Hz.
  const long fftSize = 2 * std::lround(static_cast<double>(sampleRate) * decoderWindowSeconds);
  config.fft_size = static_cast<std::uint64_t>(fftSize);
  // A negative slot count becomes 0.
  config.max_channels = static_cast<std::uint64_t>(std::max(channelSlots, 0));

  const float rate = static_cast<float>(sampleRate);
  const float margin = marginBins * rate / static_cast<float>(fftSize);
  const float nyquist = rate * 0.5f;
  // Audio has only positive frequencies, while I/Q offsets span −Nyquist to +Nyquist, so the band
  // is clipped to that span. For audio, {300, 1000} at 48000 Hz gives 206.25 to 1093.75 Hz.
  const float lowest = kind == SampleKind::Iq ? -nyquist : 0.0f;
  config.low_hz = std::max(static_cast<float>(range.first) - margin, lowest);
  config.high_hz = std::min(static_cast<float>(range.second) + margin, nyquist);
  return config;
}

}  // namespace kestrune
