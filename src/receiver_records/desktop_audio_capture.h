// The interface of every input that is not a sound card read through the platform's sound-card
// layer: desktop and application loopback, SDR Console and TCI. The receiver owns a running
// source and destroys it on stop. GUI thread only.
#pragma once

#include <cstdint>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

// Where an I/Q capture sits: all zero until the source has reported it.
struct CaptureSpectrum {
  RadioHz centerHz = 0;         // RF frequency at 0 Hz offset of the I/Q stream
  std::int32_t sampleRate = 0;  // Hz; 0 is never taken as a rate

  bool operator==(const CaptureSpectrum&) const = default;
};

// A frame is one 16-bit sample per channel, interleaved: one channel for audio, two (I then Q)
// for I/Q; the channel count is fixed when the source is made.
class DesktopAudioCapture {
 public:
  // Stops the stream and releases every system object; never throws.
  virtual ~DesktopAudioCapture() = default;

  // Copies at most `frames` frames that are available now into `samples` (room for frames x
  // channels) and returns how many it copied; 0 when none are ready. Never waits. A lost source
  // throws std::runtime_error with a sentence for the user.
  virtual std::uint64_t read(std::int16_t* samples, std::uint64_t frames) = 0;

  // The RF centre and rate of an I/Q source; zero for a source that does not know them.
  virtual CaptureSpectrum spectrumInfo() { return {}; }
};

}  // namespace kestrune
