// A capture that keeps a copy of every frame it delivers, for the tests that check what reached
// the receiver.
#pragma once

#include "receiver_records/desktop_audio_capture.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kestrune {

class RecordedCapture final : public DesktopAudioCapture {
 public:
  // Appends to `frames`; reserve room beforehand to keep reading free of allocations.
  RecordedCapture(std::unique_ptr<DesktopAudioCapture> source, std::vector<std::int16_t>& frames)
      : source(std::move(source)), frames(frames) {}

  std::uint64_t read(std::int16_t* samples, std::uint64_t count) override {
    const std::uint64_t delivered = source->read(samples, count);
    frames.insert(frames.end(), samples, samples + delivered);
    return delivered;
  }

 private:
  std::unique_ptr<DesktopAudioCapture> source;
  std::vector<std::int16_t>& frames;
};

}  // namespace kestrune
