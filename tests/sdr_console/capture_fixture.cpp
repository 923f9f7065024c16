/*
 * Helpers and a fixture for SDR Console capture tests. Frames can carry their own sequence number,
 * and captures are opened with a clock the test advances by hand. Events are handed to the double,
 * which must finish delivering them before the test goes on, and all available data is then read
 * until the capture runs dry.
 */
#include "capture_fixture.h"

namespace kestrune {
namespace {

// The receiver's block at 96 kHz.
constexpr std::uint64_t readFrames = 1024;
// Far more than any case delivers: a capture that hands out more never runs dry.
constexpr std::size_t mostFrames = std::size_t{1} << 22;

}  // namespace

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::int16_t> numberedFrames(std::uint64_t first, std::uint64_t count) {
  std::vector<std::int16_t> samples;
  samples.reserve(2 * count);
  for (std::uint64_t n = first; n < first + count; ++n) {
    // Frame n splits into I = n & 0x7fff and Q = n >> 15; for example, n = 40000 gives I = 7232
    // and Q = 1.
    samples.push_back(static_cast<std::int16_t>(n & 0x7fff));
    samples.push_back(static_cast<std::int16_t>(n >> 15));
  }
  return samples;
}

CaptureTest::CaptureTest() {
  // The control is one process-wide object shared by every test, so each fixture starts from a
  // cleared script and log.
  control.reset();
  settings.dllPath = widen(REPEATER_DOUBLE_PATH);
}

std::unique_ptr<DesktopAudioCapture> CaptureTest::open() {
  return openSdrConsole(settings, time.clock());
}

void CaptureTest::deliver(std::vector<RepeaterEvent> events) {
  control.send(std::move(events));
  ASSERT_TRUE(control.waitUntilDelivered());
}

std::vector<std::int16_t> CaptureTest::readAll(DesktopAudioCapture& capture) {
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> block(2 * readFrames);
  // Reading stops at the first read that returns zero frames; only the 2 × frames values actually
  // filled are copied from the block.
  while (const std::uint64_t frames = capture.read(block.data(), readFrames)) {
    samples.insert(samples.end(), block.begin(), block.begin() + 2 * frames);
    // Stops a capture that keeps returning data from looping forever.
    if (samples.size() > 2 * mostFrames) {
      ADD_FAILURE() << "the capture never ran dry";
      break;
    }
  }
  return samples;
}

}  // namespace kestrune
