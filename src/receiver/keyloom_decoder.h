// Owns one keyloom decoder and turns its failures into exceptions carrying the receiver's texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "keyloom.h"

namespace kestrune {

enum class SampleKind {
  Audio,  // one channel
  Iq,     // two channels, I then Q
};

class KeyloomDecoder {
 public:
  // Throws std::runtime_error "Could not initialize libkeyloom for the selected decoder range."
  KeyloomDecoder(const keyloom_config& config, SampleKind kind);

  // `frames` frames of the decoder's kind; throws "libkeyloom could not process the audio stream."
  void process(const std::int16_t* samples, std::size_t frames);
  // Throws "libkeyloom could not reset the decode session."
  void reset();
  // Moves every signal by shiftHz and sets the new band; throws "Could not shift libkeyloom to the
  // new I/Q center." and then leaves the decoder as it was.
  void retune(double shiftHz, float lowHz, float highHz);
  // false when the decoder could not lock there.
  bool pin(float hz);
  void unpin();

  std::size_t channelCount() const;
  // Empty when the channel at that index cannot be read.
  std::optional<keyloom_channel> channel(std::size_t index) const;
  // Empty when the list cannot be read. Valid until the next call that feeds, resets, retunes or
  // pins.
  std::optional<std::span<const keyloom_character>> characters(std::uint64_t id) const;

 private:
  struct Delete {
    void operator()(keyloom_decoder* decoder) const { kl_delete(decoder); }
  };
  std::unique_ptr<keyloom_decoder, Delete> handle;
  SampleKind kind;
};

}  // namespace kestrune
