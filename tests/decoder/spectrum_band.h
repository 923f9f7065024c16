/*
 * Test fixture that drives a decoder with hand-made power rows instead of samples, together with
 * nominalFrames, which converts 10.625 ms nominal frames to frames at a decoder's hop. A
 * SpectrumBand holds one row, background in every bin at first. tone and quiet edit single bins,
 * run feeds the row unchanged each frame, and runSilent feeds all zeros instead. The accessors
 * read the decoder's active channel table in its order.
 */
#pragma once

#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrune::decoder_test {

// A decoder fed power rows: a flat background with steady tones at chosen bins, so that frame
// numbers, onsets and levels are exact.
class SpectrumBand {
 public:
  static constexpr float background = 1.0f;
  static constexpr float tonePower = 1000.0f;

  explicit SpectrumBand(const keyloom_config& config = defaultConfig())
      : decoder_(kl_new(&config)),
        row_(decoder_ ? static_cast<std::size_t>(decoder_->bins) : 0, background) {}

  keyloom_decoder* get() const { return decoder_.get(); }
  std::uint64_t frame() const { return kl_get_frame_count(decoder_.get()); }

  // at() throws on a bin outside the row instead of writing past it.
  void tone(int bin, float power = tonePower) { row_.at(static_cast<std::size_t>(bin)) = power; }
  void quiet(int bin) { row_.at(static_cast<std::size_t>(bin)) = background; }
  void setRow(const std::vector<float>& row) { row_ = row; }

  void run(std::uint64_t frames) {
    for (std::uint64_t i = 0; i < frames; ++i)
      ASSERT_EQ(kl_process_spectrum(decoder_.get(), row_.data(), row_.size()), 1);
  }
  // frameNumber must not be below the current count, since the unsigned difference would wrap.
  void runUntil(std::uint64_t frameNumber) { run(frameNumber - frame()); }
  void runSilent(std::uint64_t frames) {
    // Zero rows leave the held row untouched, so a later run resumes the same tones.
    const std::vector<float> zeros(row_.size(), 0.0f);
    for (std::uint64_t i = 0; i < frames; ++i)
      ASSERT_EQ(kl_process_spectrum(decoder_.get(), zeros.data(), zeros.size()), 1);
  }

  std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < decoder_->active_count; ++i)
      out.push_back(decoder_->active[i]->id);
    return out;
  }
  std::vector<int> bins() const {
    std::vector<int> out;
    for (std::uint64_t i = 0; i < decoder_->active_count; ++i)
      out.push_back(decoder_->active[i]->bin);
    return out;
  }
  // Returns null when no active slot has this id, including one already removed.
  keyloom_slot* channel(std::uint64_t id) const {
    for (std::uint64_t i = 0; i < decoder_->active_count; ++i)
      if (decoder_->active[i]->id == id) return decoder_->active[i];
    return nullptr;
  }
  float binHz(int bin) const {
    return decoder_->geometry.first_bin_hz + static_cast<float>(bin) * decoder_->geometry.bin_hz;
  }

 private:
  DecoderPtr decoder_;
  std::vector<float> row_;
};

// K(n): n nominal frames of 10.625 ms in frames of a decoder with this hop.
inline int nominalFrames(double n, const keyloom_decoder& decoder) {
  const double scale =
      (static_cast<double>(decoder.geometry.hop) / decoder.geometry.sample_rate) / 0.010625;
  // The result is rounded to the nearest frame, with a minimum of one. At 48000 Hz, hop 510 is
  // exactly 10.625 ms, so K(500) = 500. Hop 240 gives a scale of 0.4706 and K(500) = 1062.5, which
  // rounds to 1063.
  const int frames = static_cast<int>(std::floor(n / scale + 0.5));
  return frames < 1 ? 1 : frames;
}

}  // namespace kestrune::decoder_test
