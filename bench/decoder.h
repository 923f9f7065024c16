// The keyloom decoder as the tools use it: created for one input kind, fed 16-bit blocks, flushed
// and read back as one report per channel.
#pragma once

#include "keyloom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::bench {

enum class InputKind {
  Audio,  // mono real samples
  Iq      // interleaved I then Q
};

// A decoder call that failed; the message is one sentence with the system's reason.
class DecoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChannelReport {
  std::uint64_t id = 0;
  float frequencyHz = 0.0f;
  float wpm = 0.0f;
  float snrDb = 0.0f;
  std::string text;
};

class Decoder {
 public:
  // Throws DecoderError when the decoder refuses the configuration or memory runs out.
  Decoder(const keyloom_config& config, InputKind kind);

  // Whole frames of 16-bit samples (pairs for I/Q).
  void feed(std::span<const std::int16_t> samples);
  void flush();
  // Back to the state after creation.
  void reset();

  std::size_t channelCount() const;
  // The channel at `index` of the current list (0 to channelCount() - 1).
  keyloom_channel channel(std::size_t index) const;
  // The characters the channel shows now, committed and tentative; valid until the next call
  // that feeds, flushes or resets.
  std::span<const keyloom_character> characters(std::uint64_t id) const;
  // Every channel with its text, in ascending frequency.
  std::vector<ChannelReport> channels() const;

  const keyloom_decoder* handle() const { return decoder_.get(); }

 private:
  struct Delete {
    void operator()(keyloom_decoder* decoder) const { kl_delete(decoder); }
  };

  std::unique_ptr<keyloom_decoder, Delete> decoder_;
  InputKind kind_;
};

// "712.5 Hz  24.0 WPM  13.2 dB  TEXT": frequency, speed, SNR and the text (nothing after the SNR
// when the text is empty).
std::string formatChannelReport(const ChannelReport& report);

}  // namespace kestrune::bench
