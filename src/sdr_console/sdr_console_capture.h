// I/Q from SDR Console's Data Repeater, as a capture source of the receiver.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "receiver_records/desktop_audio_capture.h"
#include "sdr_console/sdr_console.h"
#include "settings/app_settings.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kestrune {

// Keeps the newest I/Q frames that the Data Repeater sends (on its own threads) in a ring and
// delivers them only once spectrumInfo has reported the centre and rate they were received
// under: a new centre or rate drops what is buffered. Only one capture exists at a time.
class SdrConsoleCapture final : public DesktopAudioCapture {
 public:
  // Connects through the bound bridge (repeater()) to the Data Repeater that the settings name,
  // using the SDRRepeater.dll at repeaterPath. Throws std::runtime_error with the sentence to
  // show when another capture is open, SDRRepeater.dll cannot be loaded or is incomplete, or
  // the connection is refused.
  SdrConsoleCapture(const std::filesystem::path& repeaterPath, const SdrConsoleSettings& settings,
                    SteadyNow clock);
  SdrConsoleCapture(const SdrConsoleCapture&) = delete;
  SdrConsoleCapture& operator=(const SdrConsoleCapture&) = delete;
  // Ends the stream: later callbacks find no capture, then the bridge disconnects.
  ~SdrConsoleCapture() override;

  // Up to `frames` I, Q pairs received under the acknowledged centre and rate. Throws when no
  // I/Q has been accepted for 5 s.
  std::uint64_t read(std::int16_t* buffer, std::uint64_t frames) override;
  // The reported centre and rate, which from now on count as acknowledged; zero until both are
  // known. Throws while the reported rate is below 8000 Hz.
  CaptureSpectrum spectrumInfo() override;

 private:
  struct IqFrame {
    std::int16_t i = 0;
    std::int16_t q = 0;
  };

  static void receiveIq(const void* data, int bitsPerSample, int frameCount) noexcept;
  static void receiveRadio(const wchar_t* text, RadioHz centerHz, unsigned sampleRate) noexcept;

  void store(const void* data, int bitsPerSample, int frameCount);
  bool radioReported() const;

  SteadyNow clock;
  std::uint32_t sampleRate = 0;
  std::uint32_t acknowledgedRate = 0;
  RadioHz centerHz = 0;
  RadioHz acknowledgedCenterHz = 0;
  // Absolute frame counts; frame n lives at ring index n & ringMask.
  std::uint64_t writePosition = 0;
  std::uint64_t floorPosition = 0;
  std::uint64_t readPosition = 0;
  SteadyTime lastData;
  std::vector<IqFrame> ring;

  // Guards active_ and every field of the active capture, on every thread.
  static std::mutex mutex_;
  static SdrConsoleCapture* active_;
};

}  // namespace kestrune
