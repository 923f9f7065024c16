/*
 * Turns a server record stream into read calls. read hands out the frames of the fragment it
 * holds; only when those are used up does takeFragment release it and peek the next, handling
 * server events until data arrives or nothing is pending. When no fragment comes, the gap rule
 * decides how many zero frames stand in for it. An exited watched application ends reading before
 * anything else.
 */
#include "desktop_audio/loopback_capture.h"

#include "app_info/catalogue_key.h"

#include "desktop_audio/audio_failure.h"
#include "desktop_audio/frame_copy.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kestrune {
namespace {

constexpr int fragmentsPerSecond = 50;
// Events handled while waiting for one fragment. A fragment comes in over two or three (its header,
// its data, a reply in between), so only a connection that never falls idle reaches this; the
// stream then counts as empty until the next read.
constexpr int eventsPerFragment = 64;
constexpr const char* streamLost = N_("The desktop audio stream became unavailable");

}  // namespace

std::uint32_t fragmentBytes(const LoopbackFormat& format) {
  const auto frameBytes = static_cast<std::uint32_t>(sizeof(std::int16_t)) *
                          static_cast<std::uint32_t>(format.captureChannels);
  // At 48000 Hz with two capture channels, this gives 960 frames of 4 bytes, or 3840 bytes.
  return static_cast<std::uint32_t>(format.sampleRate / fragmentsPerSecond) * frameBytes;
}

LoopbackCapture::LoopbackCapture(std::unique_ptr<RecordStream> stream, ProcessExitWatch process,
                                 LoopbackFormat format, SteadyNow clock)
    : stream(std::move(stream)),
      process(std::move(process)),
      format(format),
      gap(format.sampleRate, std::move(clock)) {}

bool LoopbackCapture::takeFragment() {
  // The held fragment must be dropped before the next one can be peeked; this happens once read
  // has handed out all of its frames.
  if (holdingFragment) {
    requireAudio(stream->drop(), N_("Could not release the desktop audio packet"));
    holdingFragment = false;
  }
  for (int events = 0;;) {
    if (!stream->running()) failAudio(stream->lastError(), streamLost);
    const void* data = nullptr;
    std::size_t bytes = 0;
    requireAudio(stream->peek(data, bytes), N_("Could not read desktop audio"));
    if (bytes > 0) {
      holdingFragment = true;
      // A hole arrives as bytes with null data; fragment then stays null, and read writes silence
      // for it.
      fragment = static_cast<const std::int16_t*>(data);
      fragmentOffset = 0;
      fragmentFrames =
          bytes / (sizeof(std::int16_t) * static_cast<std::size_t>(format.captureChannels));
      // Fewer bytes than one frame still count as a held fragment, so the next call drops it.
      return fragmentFrames > 0;
    }
    if (events >= eventsPerFragment) return false;
    const int handled = stream->receive();
    if (handled < 0) failAudio(stream->lastError(), streamLost);
    // Zero handled events means nothing is waiting, so the stream counts as empty without
    // blocking.
    if (handled == 0) return false;
    events += handled;
  }
}

std::uint64_t LoopbackCapture::read(std::int16_t* buffer, std::uint64_t frames) {
  if (process.watching() && process.ended()) {
    throw std::runtime_error(
        N_("The selected playback application closed. Restart it and start capture again."));
  }
  if (fragmentOffset == fragmentFrames && !takeFragment()) {
    const std::uint64_t silent = gap.silentFrames(frames, stream->suspended());
    copyFrames(nullptr, format.captureChannels, buffer, format.channels, silent);
    return silent;
  }
  const std::uint64_t count = std::min(frames, fragmentFrames - fragmentOffset);
  const std::int16_t* from =
      fragment != nullptr
          ? fragment + fragmentOffset * static_cast<std::uint64_t>(format.captureChannels)
          : nullptr;
  copyFrames(from, format.captureChannels, buffer, format.channels, count);
  fragmentOffset += count;
  // A hole's frames count as delivered too, which ends any silence filling.
  gap.delivered();
  return count;
}

}  // namespace kestrune
