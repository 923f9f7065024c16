/*
 * Copies everything the status display depends on into a StatusSnapshot, lets statusView turn it
 * into a StatusView, and pushes that view onto the status bar fields, the menu checks and enables,
 * the tool bar toggles and Start/Stop bitmap, and the read-dial button. status() rebuilds the
 * whole view on each call, so after any change of state a call to it is enough. bindStatusTips
 * adds a tool tip that repeats the text of the field under the mouse.
 */
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "main_logic/commands_table.h"
#include "main_logic/status_bar.h"
#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"
#include "wx_main/window_snapshots.h"

namespace kestrune {

StatusSnapshot MainWindow::statusSnapshot() const {
  StatusSnapshot state;
  state.receiverOpen = running();
  state.inputBehind = receiver.inputBehind;
  state.tciPending = pendingTci != nullptr;
  state.blind = blind;
  state.channels = channels.size();
  state.decoderLimit = decoderLimit(settings.misc);
  state.link = radioLink(*this);
  state.language = settings.misc.language;
  state.dialHz = dialHz;
  state.catError = catError;
  state.n1mmStatus = n1mmStatus;
  state.tciSpotError = tciSpotError;
  state.statusText = statusText;
  state.telnetListening = network.listening();
  state.telnetUsers = network.users();
  // A tool window counts as shown only once it has been created; before its first use the pointer
  // is null.
  state.scopeShown = scopeFrame != nullptr && scopeFrame->IsShown();
  state.callsShown = callsFrame != nullptr && callsFrame->IsShown();
  state.showBandmap = showBandmap;
  state.showSpectrogram = showSpectrogram;
  state.showTranscript = showTranscript;
  state.toolBarShown = toolBar != nullptr && toolBar->IsShown();
  state.alwaysOnTop = alwaysOnTop;
  state.rfOrigin = rfOrigin();
  const TciCapture* tci = tciCapture();
  // Zero stands for no dial frequency when no TCI capture is open.
  state.tciDialHz = tci != nullptr ? tci->dialFrequency() : 0;
  // The bitmap now on the Start/Stop tool goes back into the view, so the view can tell whether it
  // must be swapped.
  state.stopBitmapShown = stopBitmapShown;
  return state;
}

void MainWindow::status() {
  updateQsyControls();
  const StatusView view = statusView(statusSnapshot());
  if (wxStatusBar* bar = GetStatusBar()) {
    for (std::size_t field = 0; field < view.fields.size(); ++field) {
      bar->SetStatusText(view.fields[field], static_cast<int>(field));
    }
  }
  if (wxMenuBar* bar = GetMenuBar()) {
    for (const auto& [id, checked] : view.menuChecks) {
      if (wxMenuItem* item = bar->FindItem(id); item != nullptr && item->IsCheckable()) {
        item->Check(checked);
      }
    }
    bar->Enable(CommandId::ViewTranscript, view.transcriptItemEnabled);
    bar->Check(view.languageItem, true);
    bar->Enable(CommandId::TuneAt, view.tuneEnabled);
  }
  if (toolBar != nullptr) {
    for (const auto& [id, on] : view.toolToggles) toolBar->ToggleTool(id, on);
    // A view that asks for neither form leaves the current bitmap and stopBitmapShown as they are.
    if (view.startStopBitmap == StartStopBitmap::ShowStop) {
      toolBar->SetToolNormalBitmap(CommandId::StartStop, stopBitmap);
      stopBitmapShown = true;
    } else if (view.startStopBitmap == StartStopBitmap::ShowStart) {
      toolBar->SetToolNormalBitmap(CommandId::StartStop, startBitmap);
      stopBitmapShown = false;
    }
    toolBar->EnableTool(CommandId::TuneAt, view.tuneEnabled);
  }
  if (readDialButton != nullptr) {
    if (readDialButton->GetLabel() != view.readDialLabel) {
      readDialButton->SetLabel(view.readDialLabel);
    }
    readDialButton->Enable(view.readDialEnabled);
  }
}

// GetStatusBar is used without a null check, so this must run after the status bar exists.
void MainWindow::bindStatusTips() {
  wxStatusBar* bar = GetStatusBar();
  bar->Bind(wxEVT_MOTION, [bar](wxMouseEvent& event) {
    event.Skip();
    wxString tip;
    wxRect field;
    // Where fields overlap, the last match wins; outside every field the tip is empty, which
    // clears it.
    for (int i = 0; i < bar->GetFieldsCount(); ++i) {
      if (bar->GetFieldRect(i, field) && field.Contains(event.GetPosition())) {
        tip = bar->GetStatusText(i);
      }
    }
    if (bar->GetToolTipText() != tip) bar->SetToolTip(tip);
  });
}

}  // namespace kestrune
