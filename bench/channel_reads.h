// The program's main loop reads the receiver's channels every 75 ms. The tools read the decoder's
// at the same pace of input: after the receiver block within which a read falls due.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <span>
#include <string>

namespace kestrune::bench {

inline constexpr std::uint64_t channelReadMilliseconds = 75;

class ChannelReadClock {
 public:
  explicit ChannelReadClock(std::uint32_t sampleRate) : sampleRate_(sampleRate) {}

  // Counts `frames` more frames of input; true when a read fell due within them.
  bool advance(std::uint64_t frames);
  // Input so far, s.
  double seconds() const;

 private:
  std::uint32_t sampleRate_;
  std::uint64_t fed_ = 0;    // frames
  std::uint64_t reads_ = 0;  // reads that have fallen due
};

// "0.075 2 3:328.1:12.0 7:375.0:8.2": input seconds, the channel count, then each channel's id,
// frequency (Hz) and SNR (dB).
std::string formatChannelRead(double seconds, std::span<const keyloom_channel> channels);

}  // namespace kestrune::bench
