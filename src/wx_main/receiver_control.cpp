/*
 * Starts and stops the receiver, with the path chosen by settings.mode. A TCI mode only creates
 * pendingTci, which receiverActive counts while running() is still false. SDR Console mode opens a
 * desktop audio capture and passes it to receiver.start with no device index. Any other mode
 * resolves the sound-card index by name and starts from it. stop() drops the pending TCI, the
 * scope row, the TCI spot client and its retry state, and settles the meter at an empty peak.
 */
#include <chrono>
#include <stdexcept>

#include <wx/string.h>

#include "app_info/catalogue_key.h"
#include "main_logic/frequency_model_rules.h"
#include "receiver/audio_inputs.h"
#include "sdr_console/sdr_console.h"
#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

// The display name of a sound-card input as the settings hold it.
std::wstring wideName(const std::string& utf8Name) {
  wxString name = wxString::FromUTF8(utf8Name);
  // If the name is not valid UTF-8 the conversion gives an empty string, so the locale's
  // conversion is tried instead.
  if (name.empty()) name = wxString(utf8Name.c_str(), wxConvLibc);
  return name.ToStdWstring();
}

// Returns -1 (no specific device) unless a recording device is named. A name not found among the
// current inputs throws, with a catalogue key as its message.
int deviceIndex(const AppSettings& settings) {
  if (settings.audioSource != AudioSource::RecordingDevice || settings.inputName.empty()) {
    return -1;
  }
  for (const AudioInput& input : audioInputs()) {
    if (wideName(input.deviceName) == settings.inputName) return input.index;
  }
  throw std::runtime_error(N_("The selected recording device is unavailable."));
}

}  // namespace

bool MainWindow::running() const { return receiver.stream || receiver.capture; }

bool MainWindow::receiverActive() const { return running() || pendingTci != nullptr; }

void MainWindow::start() {
  // A second start while running or while TCI is still being set up is ignored.
  if (running() || pendingTci) return;
  const ReceiverMode mode = settings.mode;
  if (tciMode(mode)) {
    pendingTci = std::make_unique<TciCapture>(settings.tci, mode == ReceiverMode::TciIq);
    statusText.clear();
    return;
  }
  if (mode == ReceiverMode::SdrConsole) {
    // Cleared so no spectrum from an earlier capture carries over.
    captureSpectrum = CaptureSpectrum{};
    std::unique_ptr<DesktopAudioCapture> capture = openSdrConsole(settings.sdrConsole);
    receiver.start(-1, mode, std::nullopt, decoderLimit(settings.misc),
                   AudioSource::RecordingDevice, std::wstring(), sdrConsoleStartRate,
                   std::move(capture));
    display.clear();
    return;
  }
  const int device = deviceIndex(settings);
  const std::wstring& playback = settings.audioSource == AudioSource::ApplicationPlayback
                                     ? settings.playbackApplication
                                     : settings.playbackId;
  const int limit = decoderLimit(settings.misc);
  receiver.start(device, mode, decoderRange(), limit, settings.audioSource, playback,
                 settings.sampleRate, nullptr);
  display.clear();
  nextDialRead = SteadyTime{};
}

void MainWindow::stop() {
  pendingTci.reset();
  receiver.stop();
  shownScopeRow.fill(0.0f);
  tciSpotClient.reset();
  tciSpotRetryAt = SteadyTime{};
  tciSpotError.clear();
  // Feeds an empty peak so the meter falls back to silence instead of holding the last level.
  meter->follow(InputPeak{}, std::chrono::steady_clock::now());
}

}  // namespace kestrune
