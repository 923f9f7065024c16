#pragma once

#include "keyloom.h"
#include "keyloom_internal.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace kestrune::decoder_test {

struct DecoderDeleter {
  void operator()(keyloom_decoder* decoder) const { kl_delete(decoder); }
};
using DecoderPtr = std::unique_ptr<keyloom_decoder, DecoderDeleter>;

inline keyloom_config defaultConfig() {
  keyloom_config config;
  kl_config_init(&config);
  return config;
}

inline keyloom_config iqConfig(float lowHz = -1200.0f, float highHz = 1200.0f) {
  keyloom_config config = defaultConfig();
  config.low_hz = lowHz;
  config.high_hz = highHz;
  return config;
}

// The power row that the front end produced for a frame still held in the power history.
inline std::span<const float> historyRow(const keyloom_decoder& decoder, std::uint64_t frame) {
  const auto row =
      static_cast<std::size_t>(frame % static_cast<std::uint64_t>(decoder.history_frames));
  const auto bins = static_cast<std::size_t>(decoder.bins);
  return {decoder.power_history + row * bins, bins};
}

inline bool historyRowIdle(const keyloom_decoder& decoder, std::uint64_t frame) {
  return decoder.idle_flags[frame % static_cast<std::uint64_t>(decoder.history_frames)] != 0;
}

// The frame's window held digital silence of the input, from which no noise estimate learns.
inline bool historyRowHushed(const keyloom_decoder& decoder, std::uint64_t frame) {
  return decoder.hushed_flags[frame % static_cast<std::uint64_t>(decoder.history_frames)] != 0;
}

inline std::size_t peakBin(std::span<const float> row) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < row.size(); ++i)
    if (row[i] > row[best]) best = i;
  return best;
}

// The ring sample k as the window pass reads it: from the 16-bit ring while that holds the ring,
// else from ring_i (and ring_q, 0 for real input).
struct RingSample {
  float i;
  float q;
};

inline RingSample ringSample(const keyloom_decoder& decoder, std::size_t k) {
  if (kl_ring_is_s16(&decoder))
    return {static_cast<float>(decoder.ring_s16[2 * k]) * kl_s16_scale,
            static_cast<float>(decoder.ring_s16[2 * k + 1]) * kl_s16_scale};
  return {decoder.ring_i[k], decoder.ring_q ? decoder.ring_q[k] : 0.0f};
}

// Everything the input stage and the front end leave behind, compared bit for bit.
inline bool sameAnalysisState(const keyloom_decoder& a, const keyloom_decoder& b) {
  const auto n = static_cast<std::size_t>(a.geometry.fft_size);
  const auto bins = static_cast<std::size_t>(a.bins);
  const auto rows = static_cast<std::size_t>(a.history_frames);
  if (a.frame_count != b.frame_count || a.ring_pos != b.ring_pos || a.hop_fill != b.hop_fill ||
      a.zero_run != b.zero_run || a.bins != b.bins || a.history_frames != b.history_frames ||
      a.zero_hops != b.zero_hops || a.clear_hops != b.clear_hops)
    return false;
  if (std::memcmp(a.idle_flags, b.idle_flags, rows) != 0 ||
      std::memcmp(a.hushed_flags, b.hushed_flags, rows) != 0)
    return false;
  if (std::memcmp(a.power_history, b.power_history, rows * bins * sizeof(float)) != 0) return false;
  for (std::size_t k = 0; k < n; ++k) {
    const RingSample x = ringSample(a, k);
    const RingSample y = ringSample(b, k);
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

}  // namespace kestrune::decoder_test
