// Owns one keyloom decoder and turns its failures into exceptions carrying the program's texts.
// The receiver, the decoding tools and the tests all drive the decoder through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "keyloom.h"

namespace kestrune {

enum class SampleKind {
  Audio,  // one channel
  Iq,     // two channels, I then Q
};

// A decoder call that failed: what() is the catalogue key saying what failed, code() the errno
// the decoder gave for it.
class KeyloomError : public std::runtime_error {
 public:
  KeyloomError(const char* key, int code) : std::runtime_error(key), code_(code) {}

  int code() const { return code_; }

 private:
  int code_;
};

class KeyloomDecoder {
 public:
  // Throws KeyloomError "Could not initialize libkeyloom for the selected decoder range."
  KeyloomDecoder(const keyloom_config& config, SampleKind kind);

  // `frames` frames of the decoder's kind; throws "libkeyloom could not process the audio stream."
  void process(const std::int16_t* samples, std::size_t frames);
  // Decodes what is still waiting at the end of the input; throws "libkeyloom could not finish
  // the audio stream."
  void flush();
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
  // Empty when the list cannot be read. Valid until the next call that feeds, flushes, resets,
  // retunes or pins.
  std::optional<std::span<const keyloom_character>> characters(std::uint64_t id) const;
  // The channel's text as UTF-8; empty when it cannot be read.
  std::optional<std::string> text(std::uint64_t id) const;

 private:
  struct Delete {
    void operator()(keyloom_decoder* decoder) const { kl_delete(decoder); }
  };
  std::unique_ptr<keyloom_decoder, Delete> handle;
  SampleKind kind;
};

}  // namespace kestrune
