// A running record stream of a sink's monitor, or of one application's playback stream, as a
// capture source: fragments are read in place and handed out as they are asked for; a stream
// without data is filled with silence by the gap rule. Shared by the desktop and the application
// capture.
#pragma once

#include "desktop_audio/gap_rule.h"
#include "platform/process_watch.h"
#include "platform/record_stream.h"
#include "receiver_records/desktop_audio_capture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrune {

// The name this program gives the server for its connections.
inline constexpr const char* audioClientName = "Kestrune";
// The longest wait for the server: connecting, each query, a stream starting.
inline constexpr std::chrono::milliseconds serverWait{2000};

struct LoopbackFormat {
  int sampleRate = 0;       // stream and delivery rate, Hz
  int channels = 0;         // samples per frame delivered by read (1 or 2)
  int captureChannels = 0;  // samples per frame of the stream: `channels`, or 2 for mono delivery
};

// The fragment size asked of the server: 20 ms of the stream.
std::uint32_t fragmentBytes(const LoopbackFormat& format);

class LoopbackCapture final : public DesktopAudioCapture {
 public:
  // Takes over a running stream (not null); `process`, when it watches one, is the captured
  // application. The gap is counted from now on `clock`.
  LoopbackCapture(std::unique_ptr<RecordStream> stream, ProcessExitWatch process,
                  LoopbackFormat format, SteadyNow clock);
  ~LoopbackCapture() override = default;
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

  // At most one fragment is taken per call. Everything the server has sent is taken in before
  // the stream counts as empty, so reading until 0 drains what is there. Never waits, never
  // allocates.
  std::uint64_t read(std::int16_t* buffer, std::uint64_t frames) override;

 private:
  bool takeFragment();

  std::unique_ptr<RecordStream> stream;
  ProcessExitWatch process;
  LoopbackFormat format;
  GapRule gap;
  const std::int16_t* fragment = nullptr;  // null for a hole in the recording
  bool holdingFragment = false;
  std::uint64_t fragmentOffset = 0;  // frames of the fragment already delivered
  std::uint64_t fragmentFrames = 0;
};

}  // namespace kestrune
