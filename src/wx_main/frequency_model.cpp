// The window's radio frequency model: its queries read a snapshot of the window through the
// frequency rules; the rest carries their decisions out on the receiver and the transcript.
#include "main_logic/frequency_model_decode_range.h"
#include "main_logic/frequency_model_qsy_controls.h"
#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"
#include "wx_main/window_snapshots.h"

namespace kestrune {

// The queries each build a fresh snapshot of the window and hand it to the frequency rules.
int MainWindow::rfDirection() const { return kestrune::rfDirection(radioSnapshot(*this)); }

RadioHz MainWindow::rfOrigin() const { return kestrune::rfOrigin(radioSnapshot(*this)); }

RadioFrame MainWindow::radioFrame() const { return kestrune::radioFrame(radioSnapshot(*this)); }

ReceiverBand MainWindow::receiverCoverage() const {
  return kestrune::receiverCoverage(radioSnapshot(*this));
}

std::optional<std::pair<int, int>> MainWindow::decoderRange() const {
  return kestrune::decoderRange(radioSnapshot(*this));
}

void MainWindow::applyDecodeRange(std::optional<RadioHz> previousOrigin, bool reset) {
  // Nothing is updated when the rules report no change; reset makes the decoders reset even if the
  // origin stayed.
  if (!kestrune::applyDecodeRange(receiver, radioSnapshot(*this), previousOrigin,
                                  reset ? DecoderReset::Always : DecoderReset::IfOriginMoved)) {
    return;
  }
  // The receiver's channel list goes through the merge, so the rows, pin and selection follow it.
  updateChannels(receiver.channels());
  canvas->refreshOverlay();
}

std::optional<int> MainWindow::pinnedOffset() const {
  if (!pin) return std::nullopt;
  return kestrune::pinnedOffset(
      radioSnapshot(*this), PinPlace{.offset = pin->offset, .mode = pin->mode, .rfHz = pin->rfHz});
}

bool MainWindow::updateVfoTarget() {
  // The pinned RF frequency, if any, is passed so the rules can tell whether the target moved.
  const VfoTarget target =
      vfoTarget(radioSnapshot(*this), pin ? std::optional<RadioHz>(pin->rfHz) : std::nullopt);
  if (!target.changed) return false;
  // A moved target drops the decoder pin, the pin and the selection. A new pin is made only for a
  // positive frequency, but the call returns true either way.
  receiver.unpinDecoder();
  pin.reset();
  selected.reset();
  selectionLive = false;
  if (target.newPinHz > 0) {
    FrequencyPin vfoPin;
    vfoPin.mode = settings.mode;
    vfoPin.rfHz = target.newPinHz;
    // The pin is stamped with the current receiver generation.
    vfoPin.generation = receiver.generation;
    pin = std::move(vfoPin);
  }
  return true;
}

void MainWindow::setVfoFollow(bool on) {
  vfoFollow = on;
  if (followVfoButton != nullptr) followVfoButton->SetValue(on);
  // Any pin is cleared, whether following turns on or off.
  clearFrequencyPin();
  if (on) {
    selected.reset();
    selectionLive = false;
    transcript = Channel();
    selectionGeneration.reset();
    // A default time point is the clock's epoch, earlier than any current time, so the next dial
    // read falls due at once.
    nextDialRead = SteadyTime{};
    updateVfoTarget();
    // A pin made by updateVfoTarget is synced with the channels right away.
    if (pin) syncFrequencyPin();
  }
  updateTranscript(true);
  canvas->refreshOverlay();
  refreshScope();
}

void MainWindow::updateQsyControls() {
  const RadioLink link = radioLink(*this);
  if (callsQsyButton != nullptr && callsList != nullptr) {
    std::optional<RadioHz> rowHz;
    const long item = callsList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item >= 0) {
      // Each list item carries its row's sequence as item data.
      const auto sequence = static_cast<std::uint64_t>(callsList->GetItemData(item));
      for (const CallsignPresence& row : presence) {
        // A sequence with no matching row leaves rowHz empty.
        if (row.sequence == sequence) rowHz = row.rfHz;
      }
    }
    const bool enabled = callsQsyEnabled(rowHz, link);
    // Enable is called only when the state differs.
    if (callsQsyButton->IsEnabled() != enabled) callsQsyButton->Enable(enabled);
  }
  if (qsyButton != nullptr) {
    const bool enabled = transcriptQsyEnabled(radioSnapshot(*this), selectionState(), link);
    if (qsyButton->IsEnabled() != enabled) qsyButton->Enable(enabled);
  }
}

}  // namespace kestrune
