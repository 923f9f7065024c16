/*
 * Fake sound cards and a fake capture source driven by scripts that the test shares through
 * shared_ptr. A test can therefore change a script while a stream runs, and still read it after
 * the stream is destroyed. FakeSoundCards lists `devices`, records each open request, and either
 * throws or returns a FakeStream that shares its `script`. FakeStream draws reads from
 * `available`. FakeCapture copies prepared interleaved samples forward from `position`.
 */
#include "fake_inputs.h"

#include <algorithm>
#include <stdexcept>

namespace kestrune {

FakeStream::FakeStream(std::shared_ptr<FakeStreamScript> script, int channels)
    : script(std::move(script)), channels(channels) {}

// The script outlives the stream, so the test can still see that the stream was closed.
FakeStream::~FakeStream() { script->closed = true; }

std::int64_t FakeStream::framesAvailable() {
  if (script->availableError) throw std::runtime_error(*script->availableError);
  return script->available;
}

SoundCardRead FakeStream::read(std::int16_t* samples, std::uint64_t frames) {
  if (script->readError) throw std::runtime_error(*script->readError);
  ++script->reads;
  // For example, with 100 frames ready a read of 160 sets `waited` and leaves `available` at 0,
  // never below it.
  if (static_cast<std::int64_t>(frames) > script->available) script->waited = true;
  script->available -= std::min<std::int64_t>(script->available, static_cast<std::int64_t>(frames));
  // The whole request is filled, frames times channels, even when fewer frames were ready.
  std::fill_n(samples, frames * static_cast<std::uint64_t>(channels), script->sample);
  return script->overflowed ? SoundCardRead::Overflowed : SoundCardRead::Complete;
}

int FakeSoundCards::deviceCount() { return static_cast<int>(devices.size()); }

// A valid index may hold nullopt, and it is returned as such.
std::optional<SoundCardDevice> FakeSoundCards::device(int index) {
  if (index < 0 || index >= deviceCount()) return std::nullopt;
  return devices[static_cast<std::size_t>(index)];
}

int FakeSoundCards::defaultInputDevice() { return defaultDevice; }

std::unique_ptr<SoundCardStream> FakeSoundCards::openInput(const SoundCardInputRequest& request) {
  // The request is recorded before either failure, so a test can check it even when opening
  // throws.
  lastRequest = request;
  if (rateUnsupported) throw UnsupportedSampleRate("Invalid sample rate");
  if (openError) throw std::runtime_error(*openError);
  return std::make_unique<FakeStream>(script, request.channels);
}

SoundCardDevice fakeDevice(int index, int inputChannels) {
  return {.index = index,
          .hostApiName = "ALSA",
          .name = "input " + std::to_string(index),
          .maxInputChannels = inputChannels,
          .defaultLowInputLatencySeconds = 0.0087};
}

FakeCapture::FakeCapture(std::shared_ptr<FakeCaptureScript> script, int channels)
    : script(std::move(script)), channels(channels) {}

FakeCapture::~FakeCapture() { script->destroyed = true; }

std::uint64_t FakeCapture::read(std::int16_t* samples, std::uint64_t frames) {
  ++script->reads;
  const std::uint64_t width = static_cast<std::uint64_t>(channels);
  const std::uint64_t total = script->samples.size() / width;
  // For example, 10 stereo samples make 5 frames; with framesPerRead at 2, reads return 2, 2, 1
  // and then 0. The division drops any trailing partial frame.
  const std::uint64_t take = std::min({frames, script->framesPerRead, total - script->position});
  // The error is thrown only once nothing is left to hand out.
  if (take == 0 && script->error) throw std::runtime_error(*script->error);
  std::copy_n(script->samples.begin() + static_cast<std::ptrdiff_t>(script->position * width),
              take * width, samples);
  script->position += take;
  return take;
}

}  // namespace kestrune
