// Selection, frequency pin and transcript in their simplest form: no signal is selected and the
// pane says so.
#include <wx/intl.h>

#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::select(std::uint64_t channelId, bool) {
  selected.reset();
  selectionLive = false;
  selectionGeneration.reset();
  for (const Channel& channel : channels) {
    if (channel.id == channelId) {
      selected = channel;
      selectionLive = true;
      selectionGeneration = receiver.generation;
    }
  }
  updateTranscript(true);
  canvas->refreshOverlay();
}

void MainWindow::pinFrequency() {}

void MainWindow::clearFrequencyPin() { pin.reset(); }

void MainWindow::syncFrequencyPin() {}

void MainWindow::updateTranscript(bool force) {
  if (!force) return;
  const wxString header = selected ? wxString::Format("%d Hz", selected->frequency)
                                   : _("No signal selected");
  if (transcriptHeader->GetLabel() != header) transcriptHeader->SetLabel(header);
  const wxString text = selected ? wxString(selected->text) : wxString();
  if (transcriptText->GetValue() != text) transcriptText->ChangeValue(text);
  updateQsyControls();
}

void MainWindow::bindTranscriptHandlers() {}

void MainWindow::transcriptQsy() {}

}  // namespace kestrune
