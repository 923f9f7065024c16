// The radio frequency model in its simplest form: the dial, the LO or the capture's centre makes
// the origin; offsets grow with frequency except below a lower-sideband dial.
#include <algorithm>

#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"

namespace kestrune {

int MainWindow::rfDirection() const {
  if (!audioMode(settings.mode)) return 1;
  if (settings.mode == ReceiverMode::TciAudio) {
    if (const TciCapture* tci = tciCapture()) {
      const std::string& modulation = tci->modulation();
      if (modulation == "LSB" || modulation == "DIGL" || modulation == "CWL") return -1;
      if (modulation == "USB" || modulation == "DIGU" || modulation == "CWU") return 1;
    }
  }
  return settings.lowerSideband ? -1 : 1;
}

std::int64_t MainWindow::rfOrigin() const {
  const std::int64_t catDial = catError ? 0 : dialHz;
  switch (settings.mode) {
    case ReceiverMode::Audio:
      return catDial > settings.pitch ? catDial - rfDirection() * settings.pitch : 0;
    case ReceiverMode::SdrIq:
      return settings.centerHz != 0 ? settings.centerHz : catDial;
    case ReceiverMode::SdrConsole:
      return captureSpectrum.centerHz;
    case ReceiverMode::TciAudio: {
      const TciCapture* tci = tciCapture();
      const std::string modulation = tci != nullptr ? tci->modulation() : std::string();
      if (modulation == "AM" || modulation == "FM" || tciDialHz == 0) return 0;
      return tciDialHz - rfDirection() * settings.pitch;
    }
    case ReceiverMode::TciIq:
      return tciCenterHz;
  }
  return 0;
}

ReceiverBand MainWindow::receiverCoverage() const {
  AppSettings band = settings;
  band.filterBandwidth = 0;
  if (running()) {
    band.mode = receiver.mode;
    band.sampleRate = receiver.sampleRate;
  } else if (settings.mode == ReceiverMode::TciIq) {
    band.sampleRate = settings.tci.iqSampleRate;
  }
  if (band.mode == ReceiverMode::SdrConsole) band.sampleRate = captureSpectrum.sampleRate;
  return filterBand(band);
}

std::optional<std::pair<int, int>> MainWindow::decoderRange() const {
  if (settings.mode == ReceiverMode::SdrConsole && captureSpectrum.sampleRate <= 0) {
    return std::nullopt;
  }
  const ReceiverBand band = filterBand(settings, receiverCoverage());
  if (band.lo >= band.hi) return std::nullopt;
  return cwDecodeRange(band, rfOrigin(), rfDirection(), settings.misc);
}

void MainWindow::applyDecodeRange(std::optional<std::int64_t> previousOrigin, bool reset) {
  if (!running()) return;
  const std::int64_t origin = rfOrigin();
  const std::int64_t shift =
      !audioMode(settings.mode) && previousOrigin && *previousOrigin != 0 && origin != 0
          ? *previousOrigin - origin
          : 0;
  bool changed = receiver.configureDecoder(decoderRange(), decoderLimit(settings.misc), shift);
  if (reset && receiver.decoder) {
    receiver.resetDecoders();
    changed = true;
  }
  if (changed) updateChannels(receiver.channels());
}

std::optional<int> MainWindow::pinnedOffset() const {
  if (!pin) return std::nullopt;
  std::optional<std::int64_t> offset;
  const std::int64_t origin = rfOrigin();
  if (pin->rfHz != 0 && origin != 0) {
    offset = rfDirection() * (pin->rfHz - origin);
  } else if (pin->mode == settings.mode) {
    offset = pin->offset;
  }
  const ReceiverBand coverage = receiverCoverage();
  if (!offset || *offset < coverage.lo || *offset >= coverage.hi) return std::nullopt;
  return static_cast<int>(*offset);
}

bool MainWindow::updateVfoTarget() { return false; }

void MainWindow::setVfoFollow(bool on) {
  vfoFollow = on;
  if (followVfoButton != nullptr && followVfoButton->GetValue() != on) {
    followVfoButton->SetValue(on);
  }
  updateQsyControls();
}

void MainWindow::updateQsyControls() {
  const bool radioFree = tciMode(settings.mode)
                             ? tciCapture() != nullptr
                             : backendUsable(settings.radio.backend) &&
                                   !(catInFlight() && !requestQuiet) && !qsyPending;
  const long long target =
      pin ? pin->rfHz
          : (selected && selectionLive && rfOrigin() != 0
                 ? rfOrigin() + rfDirection() * static_cast<long long>(selected->frequency)
                 : selectionRf);
  const bool enabled = !vfoFollow && radioFree && target >= lowestTuneHz &&
                       target <= highestTuneHz && !settingsOpen;
  if (qsyButton != nullptr && qsyButton->IsEnabled() != enabled) qsyButton->Enable(enabled);
}

}  // namespace kestrune
