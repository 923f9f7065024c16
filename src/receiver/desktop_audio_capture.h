#pragma once
#include <cstdint>

// RF centre and sample rate of an I/Q capture; a zero sampleRate means "not reported yet".
struct CaptureSpectrum {
  std::int64_t centerHz = 0;
  std::int32_t sampleRate = 0;
  bool operator==(const CaptureSpectrum&) const = default;
};

// Every sample source that is not a PortAudio sound-card input. Frames are interleaved signed
// 16-bit samples: one per frame in the audio modes, I then Q in the I/Q modes.
class DesktopAudioCapture {
 public:
  virtual ~DesktopAudioCapture() = default;
  // Copies at most `frames` frames that are available now; 0 when none. Throws
  // std::runtime_error with an English sentence when the source is lost.
  virtual std::uint64_t read(std::int16_t* buffer, std::uint64_t frames) = 0;
  virtual CaptureSpectrum spectrumInfo() { return {}; }
};
