#include "sdr_console/sdr_console_capture.h"

#include "app_info/catalogue_key.h"

#include "sdr_console/repeater_bridge.h"
#include "sdr_console/wide_path.h"
#include "text/shown_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrune {
namespace {

constexpr std::uint64_t ringFrames = 0x80000;
constexpr std::uint64_t ringMask = ringFrames - 1;
constexpr int bitsOfInt16 = 16;
constexpr int bitsOfFloat = 32;
constexpr std::int32_t lowestSampleRate = 8000;
// More than this without accepted I/Q counts as a lost stream.
constexpr std::chrono::milliseconds silenceLimit{4999};
constexpr float lowestSample = -32768.0f;
constexpr float highestSample = 32767.0f;

// A float sample on the 16-bit scale, limited and truncated toward zero; NaN and infinities are
// no sample at all and become 0.
std::int16_t int16FromFloat(float value) {
  if (!std::isfinite(value)) return 0;
  if (value < lowestSample) return static_cast<std::int16_t>(lowestSample);
  return static_cast<std::int16_t>(std::min(value, highestSample));
}

}  // namespace

std::mutex SdrConsoleCapture::mutex_;
SdrConsoleCapture* SdrConsoleCapture::active_ = nullptr;

SdrConsoleCapture::SdrConsoleCapture(const std::filesystem::path& repeaterPath,
                                     const SdrConsoleSettings& settings, SteadyNow clock)
    : clock(std::move(clock)), lastData(this->clock()), ring(ringFrames) {
  {
    const std::lock_guard lock(mutex_);
    if (active_ != nullptr)
      throw std::runtime_error(N_("An SDR Console Data Repeater stream is already open."));
    active_ = this;
  }

  // Without the mutex: the Data Repeater may call back while it connects. There is no owner
  // window to name; the bridge stands in the desktop for it.
  const std::wstring path = wideFromPath(repeaterPath);
  const int result = repeater().open(path.c_str(), settings.host.c_str(), settings.port,
                                     settings.listener, nullptr, &receiveIq, &receiveRadio);

  const std::lock_guard lock(mutex_);
  if (result > 0) {
    lastData = this->clock();
    return;
  }
  active_ = nullptr;
  if (result == SDR_CONSOLE_REPEATER_INCOMPLETE)
    throw std::runtime_error(
        N_("SDRRepeater.dll does not expose the required Data Repeater "
           "interface. Update SDR Console V3."));
  if (result != SDR_CONSOLE_REPEATER_NOT_CONNECTED)
    throw ShownError(N_("Could not load SDRRepeater.dll (Windows error %1$s)."),
                     {-static_cast<std::int64_t>(result)});
  throw std::runtime_error(N_("Could not connect to the SDR Console Data Repeater."));
}

SdrConsoleCapture::~SdrConsoleCapture() {
  {
    const std::lock_guard lock(mutex_);
    active_ = nullptr;
  }
  // Without the mutex, so that a callback arriving while the bridge disconnects can take it
  // (and then finds no capture).
  repeater().close();
}

void SdrConsoleCapture::receiveIq(const void* data, int bitsPerSample, int frameCount) noexcept {
  if (data == nullptr || (bitsPerSample != bitsOfInt16 && bitsPerSample != bitsOfFloat) ||
      frameCount <= 0)
    return;
  const std::lock_guard lock(mutex_);
  // Blocks before the first radio report have no known centre and are not data yet.
  if (active_ == nullptr || !active_->radioReported()) return;
  active_->store(data, bitsPerSample, frameCount);
}

void SdrConsoleCapture::receiveRadio(const wchar_t*, RadioHz centerHz,
                                     unsigned sampleRate) noexcept {
  const std::lock_guard lock(mutex_);
  SdrConsoleCapture* capture = active_;
  if (capture == nullptr || (capture->centerHz == centerHz && capture->sampleRate == sampleRate))
    return;
  capture->centerHz = centerHz;
  capture->sampleRate = sampleRate;
  // Frames received under the old centre or rate must never reach the receiver.
  capture->floorPosition = capture->writePosition;
  capture->readPosition = capture->writePosition;
}

bool SdrConsoleCapture::radioReported() const { return sampleRate != 0 && centerHz > 0; }

void SdrConsoleCapture::store(const void* data, int bitsPerSample, int frameCount) {
  lastData = clock();
  const auto frames = static_cast<std::uint64_t>(frameCount);
  if (bitsPerSample == bitsOfInt16) {
    const auto* samples = static_cast<const std::int16_t*>(data);
    for (std::uint64_t k = 0; k < frames; ++k)
      ring[(writePosition + k) & ringMask] = {samples[2 * k], samples[2 * k + 1]};
  } else {
    const auto* samples = static_cast<const float*>(data);
    for (std::uint64_t k = 0; k < frames; ++k)
      ring[(writePosition + k) & ringMask] = {int16FromFloat(samples[2 * k]),
                                              int16FromFloat(samples[2 * k + 1])};
  }
  writePosition += frames;
  if (writePosition - floorPosition > ringFrames) floorPosition = writePosition - ringFrames;
}

CaptureSpectrum SdrConsoleCapture::spectrumInfo() {
  const std::lock_guard lock(mutex_);
  if (!radioReported()) return {};
  // Compared as a signed 32-bit value, so rates of 2^31 Hz and more are refused as well.
  const auto rate = static_cast<std::int32_t>(sampleRate);
  if (rate < lowestSampleRate)
    throw std::runtime_error(N_("The SDR Console I/Q sample rate is invalid."));
  acknowledgedCenterHz = centerHz;
  acknowledgedRate = sampleRate;
  return {centerHz, rate};
}

std::uint64_t SdrConsoleCapture::read(std::int16_t* buffer, std::uint64_t frames) {
  const std::lock_guard lock(mutex_);
  // Checked first, so a radio that never reports is noticed as well.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(clock() - lastData) > silenceLimit)
    throw std::runtime_error(
        N_("No I/Q data from SDR Console. Start the radio and check the UDP listener port."));
  if (centerHz <= 0 || centerHz != acknowledgedCenterHz || sampleRate != acknowledgedRate) return 0;
  // Frames overwritten before they were read are skipped.
  readPosition = std::max(readPosition, floorPosition);
  const std::uint64_t count = std::min(frames, writePosition - readPosition);
  for (std::uint64_t k = 0; k < count; ++k) {
    const IqFrame& frame = ring[(readPosition + k) & ringMask];
    buffer[2 * k] = frame.i;
    buffer[2 * k + 1] = frame.q;
  }
  readPosition += count;
  return count;
}

}  // namespace kestrune
