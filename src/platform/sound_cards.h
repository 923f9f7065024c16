// Sound-card inputs as the receiver sees them: a list of devices and a 16-bit input stream read
// without waiting. One implementation per audio system; tests use scripted doubles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// One device as the audio system describes it.
struct SoundCardDevice {
  int index = 0;            // the audio system's device index
  std::string hostApiName;  // UTF-8, e.g. "ALSA"
  std::string name;         // UTF-8
  int maxInputChannels = 0;
  double defaultLowInputLatencySeconds = 0.0;
};

// What a read found besides the samples.
enum class SoundCardRead {
  Complete,    // the frames were there
  Overflowed,  // frames were lost before these because the input was not read in time
};

// A running 16-bit interleaved input stream.
class SoundCardStream {
 public:
  virtual ~SoundCardStream() = default;

  // Frames that can be read now without waiting; throws std::runtime_error with the audio
  // system's error text when the stream has failed.
  virtual std::int64_t framesAvailable() = 0;

  // Reads `frames` frames of the stream's channel count into `samples`; waits only when fewer
  // are available. Throws std::runtime_error with the audio system's error text.
  virtual SoundCardRead read(std::int16_t* samples, std::uint64_t frames) = 0;
};

// Thrown by SoundCards::openInput when the device cannot run at the requested rate.
class UnsupportedSampleRate : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SoundCardInputRequest {
  int device = 0;
  int channels = 1;
  int sampleRate = 48000;             // Hz
  std::uint64_t framesPerBuffer = 0;  // the reader's block size
  double latencySeconds = 0.0;
};

// The devices of one audio system. Every call may throw std::runtime_error with the audio
// system's error text (for example when it cannot be initialised).
class SoundCards {
 public:
  virtual ~SoundCards() = default;

  virtual int deviceCount() = 0;
  // Empty when there is no device with that index.
  virtual std::optional<SoundCardDevice> device(int index) = 0;
  // The default input device's index; negative when there is none.
  virtual int defaultInputDevice() = 0;
  // Opens and starts an input stream; throws UnsupportedSampleRate for a rate the device cannot
  // run at.
  virtual std::unique_ptr<SoundCardStream> openInput(const SoundCardInputRequest& request) = 0;
};

}  // namespace kestrune
