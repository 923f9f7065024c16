// Scripted inputs for the receiver: sound cards whose stream reports what a test sets, and a
// capture source that hands out prepared samples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound_cards.h"
#include "receiver_records/desktop_audio_capture.h"

namespace kestrune {

// What a FakeStream does; shared with the test so that it can be changed while the stream runs.
struct FakeStreamScript {
  std::int64_t available = 0;  // frames ready now; reads take from it
  std::int16_t sample = 0;     // every sample read has this value
  std::optional<std::string> availableError;
  std::optional<std::string> readError;
  bool overflowed = false;  // every read reports an overflow
  int reads = 0;
  bool waited = false;  // a read asked for more frames than were ready
  bool closed = false;
};

class FakeStream final : public SoundCardStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeStreamScript> script, int channels);
  ~FakeStream() override;
  std::int64_t framesAvailable() override;
  SoundCardRead read(std::int16_t* samples, std::uint64_t frames) override;

 private:
  std::shared_ptr<FakeStreamScript> script;
  int channels;
};

class FakeSoundCards final : public SoundCards {
 public:
  std::vector<std::optional<SoundCardDevice>> devices;
  int defaultDevice = 0;
  std::optional<std::string> openError;  // thrown by openInput
  bool rateUnsupported = false;          // openInput throws UnsupportedSampleRate
  std::optional<SoundCardInputRequest> lastRequest;
  std::shared_ptr<FakeStreamScript> script = std::make_shared<FakeStreamScript>();

  int deviceCount() override;
  std::optional<SoundCardDevice> device(int index) override;
  int defaultInputDevice() override;
  std::unique_ptr<SoundCardStream> openInput(const SoundCardInputRequest& request) override;
};

// A device as FakeSoundCards lists it.
SoundCardDevice fakeDevice(int index, int inputChannels);

// Hands out `samples` (interleaved frames) at most `framesPerRead` at a time, then 0.
struct FakeCaptureScript {
  std::vector<std::int16_t> samples;
  std::uint64_t framesPerRead = UINT64_MAX;
  std::optional<std::string> error;  // thrown by read once the samples are used up
  std::uint64_t position = 0;        // frames handed out
  int reads = 0;
  bool destroyed = false;
};

class FakeCapture final : public DesktopAudioCapture {
 public:
  FakeCapture(std::shared_ptr<FakeCaptureScript> script, int channels);
  ~FakeCapture() override;
  std::uint64_t read(std::int16_t* samples, std::uint64_t frames) override;

 private:
  std::shared_ptr<FakeCaptureScript> script;
  int channels;
};

}  // namespace kestrune
