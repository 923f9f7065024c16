// The Band Scope and Callsigns tool windows: made on first use, hidden rather than destroyed
// when closed, and kept up to date only while shown.
#include <algorithm>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "cairo_display/band_scope.h"
#include "main_logic/commands_table.h"
#include "main_logic/tool_windows.h"
#include "main_logic/waterfall_view.h"
#include "settings_ui/window_transitions.h"
#include "wx_main/desktop_colour.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

// Base sizes of the two frames; the scope's minimum client size is scaled by FromDIP when it is
// applied.
const wxSize bandScopeSize(630, 150);
const wxSize callsignsSize(335, 380);
const wxSize bandScopeMinimumClient(150, 48);
constexpr int frequencyColumnWidth = 105;
constexpr int callsignColumnWidth = 205;
constexpr int qsyButtonBorder = 6;
constexpr long toolFrameStyle = wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW;

// Unpacks a 0xRRGGBB row colour and lets colourForDesktop adjust it before it is used as list text
// colour.
wxColour rowColour(std::uint32_t color) {
  const wxColour colour((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
  return colourForDesktop(colour);
}

}  // namespace

// Gives the band the waterfall view currently shows, from its start up to the frequency at its top
// row, with the coverage step, so the scope can mark it. There is no band while there is no
// layoutPin, or while the view is one pixel tall or less.
std::optional<ReceiverBand> MainWindow::scopeView() const {
  if (!layoutPin || layout.view.bottom - layout.view.top <= 1) return std::nullopt;
  return ReceiverBand{layout.view.startHz, layout.view.hzAt(layout.view.top),
                      receiverCoverage().step};
}

void MainWindow::paintBandScopeChart(cairo_t* cr, int width, int height, CanvasColors colors) {
  // A pinned offset comes before a live selection; a selection with id 0 gives no marker.
  std::optional<int> marker;
  if (pin) {
    marker = pinnedOffset();
  } else if (selected && selectionLive && selected->id != 0) {
    marker = selected->frequency;
  }
  paintBandScope(cr, width, height, receiverCoverage(), shownScopeRow, marker, running(), colors,
                 scopeView());
}

void MainWindow::bandScopeClick(wxMouseEvent& event) {
  if (transcriptText != nullptr && transcriptText->HasFocus()) scopeChart->SetFocus();
  const ReceiverBand band = receiverCoverage();
  const std::optional<ReceiverBand> view = scopeView();
  const wxSize size = scopeChart->GetClientSize();
  // Shift-click pins the frequency under the pointer. A plain click selects the nearest channel,
  // and id 0 means no channel was near enough.
  if (event.ShiftDown()) {
    const std::optional<int> hz =
        bandScopeFrequencyAt(size.x, size.y, event.GetX(), event.GetY(), band, view);
    if (!hz) return;
    pinFrequency(*hz, radioFrame().radioFrequency(*hz), 0);
    return;
  }
  const std::uint64_t id =
      bandScopeChannelAt(size.x, size.y, event.GetX(), event.GetY(), band, channels, view);
  if (id == 0) return;
  selectClicked(id);
}

void MainWindow::callActivated(wxListEvent& event) {
  // A negative index is no row. The item data is the presence sequence stored by updateCalls;
  // activatedChannel, given the receiver generation and the channels, turns it into a channel id
  // or nothing.
  if (event.GetIndex() < 0) return;
  const std::optional<std::uint64_t> channel = activatedChannel(
      presence, static_cast<std::uint64_t>(event.GetData()), receiver.generation, channels);
  if (channel) select(*channel, true);
}

void MainWindow::toggleTool(int id) {
  const bool scope = id == CommandId::BandScope;
  // A reference to the member, so the frame made below is stored in scopeFrame or callsFrame; any
  // id other than BandScope is handled as Callsigns.
  wxFrame*& frame = scope ? scopeFrame : callsFrame;
  if (frame == nullptr) {
    frame = new ManagedFrame(this, scope ? _("Band Scope") : _("Callsigns"),
                             scope ? bandScopeSize : callsignsSize, toolFrameStyle);
    frame->SetToolTip(scope ? _("A compact view of signal power across the receiver's frequency "
                                "range.")
                            : _("Activate a row to select that signal and open its transcript."));
    setWindowTransitions(*frame, settings.misc.disableAnimation);
    if (scope) {
      frame->SetMinClientSize(frame->FromDIP(bandScopeMinimumClient));
      scopeChart = new Chart(frame, [this](cairo_t* cr, int w, int h, CanvasColors colors) {
        paintBandScopeChart(cr, w, h, colors);
      });
      scopeChart->Bind(wxEVT_LEFT_DOWN, &MainWindow::bandScopeClick, this);
      scopeChart->SetToolTip(
          _("Click near a signal to open its transcript, or Shift-click to pin a frequency."));
    } else {
      callsList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxLC_REPORT | wxLC_SINGLE_SEL);
      callsList->SetToolTip(
          _("Activate a row to open its transcript while the signal is still being decoded."));
      callsList->AppendColumn(_("Frequency (Hz)"), wxLIST_FORMAT_LEFT, frequencyColumnWidth);
      callsList->AppendColumn(_("Callsigns"), wxLIST_FORMAT_LEFT, callsignColumnWidth);
      callsList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MainWindow::callActivated, this);
      // Skip lets the list's own handling of the selection run as well.
      const auto selectionChanged = [this](wxListEvent& event) {
        event.Skip();
        updateQsyControls();
      };
      callsList->Bind(wxEVT_LIST_ITEM_SELECTED, selectionChanged);
      callsList->Bind(wxEVT_LIST_ITEM_DESELECTED, selectionChanged);
      callsQsyButton = new wxButton(frame, wxID_ANY, _("QSY"));
      callsQsyButton->SetToolTip(_("Tune the radio to the selected callsign's frequency."));
      callsQsyButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Stays 0 when no row is selected or the selected sequence is no longer in presence; qsy
        // then receives that 0.
        RadioHz hz = 0;
        const long item = callsList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (item >= 0) {
          const auto sequence = static_cast<std::uint64_t>(callsList->GetItemData(item));
          const auto row =
              std::find_if(presence.begin(), presence.end(),
                           [&](const CallsignPresence& r) { return r.sequence == sequence; });
          if (row != presence.end()) hz = row->rfHz;
        }
        qsy(hz, callsFrame);
      });
      auto* sizer = new wxBoxSizer(wxVERTICAL);
      sizer->Add(callsList, 1, wxEXPAND);
      sizer->Add(callsQsyButton, 0, wxALIGN_RIGHT | wxALL, qsyButtonBorder);
      frame->SetSizer(sizer);
    }
    frame->Bind(wxEVT_CLOSE_WINDOW, [this, frame](wxCloseEvent& event) {
      // A close that cannot be vetoed is let through. Any other close only hides the frame, so its
      // controls survive, and status() then updates the menu and tool toggles.
      if (!event.CanVeto()) {
        event.Skip();
        return;
      }
      frame->Hide();
      event.Veto();
      status();
    });
  }
  frame->Show(!frame->IsShown());
  // updateCalls does nothing while the frame is hidden, so the list is rebuilt each time the frame
  // is shown.
  if (!scope && frame->IsShown()) updateCalls();
  status();
}

void MainWindow::updateCalls() {
  if (callsFrame == nullptr || !callsFrame->IsShown()) return;
  // The selection is kept by presence sequence, not by row index, because sorting and rebuilding
  // reorder the rows.
  std::uint64_t kept = 0;
  const long chosen = callsList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (chosen >= 0) kept = static_cast<std::uint64_t>(callsList->GetItemData(chosen));
  sortPresence(presence);
  // Freeze and Thaw bracket the rebuild so the list repaints once.
  callsList->Freeze();
  callsList->DeleteAllItems();
  for (const CallsignPresence& row : presence) {
    const long item =
        callsList->InsertItem(callsList->GetItemCount(), wxString(presenceFrequencyText(row)));
    callsList->SetItem(item, 1, wxString(row.call));
    callsList->SetItemTextColour(item, rowColour(row.color));
    // This sequence is read back by the QSY button and by callActivated.
    callsList->SetItemPtrData(item, static_cast<wxUIntPtr>(row.sequence));
    if (row.sequence == kept)
      callsList->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  callsList->Thaw();
  updateQsyControls();
}

void MainWindow::refreshScope() {
  // Refresh(false) repaints without erasing the background; a hidden or unbuilt scope is not
  // repainted.
  if (scopeFrame != nullptr && scopeFrame->IsShown() && scopeChart != nullptr) {
    scopeChart->Refresh(false);
  }
}

}  // namespace kestrune
