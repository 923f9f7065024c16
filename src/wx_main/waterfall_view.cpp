// The waterfall view and the mouse on the canvas: the window gathers a snapshot, the view rules
// decide, and the results go to the canvas, the receiver and the history.
#include <wx/intl.h>

#include "cairo_display/label_options.h"
#include "cairo_display/label_placement.h"
#include "main_logic/waterfall_view.h"
#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"

namespace kestrune {

// Puts the view inputs together, lets computeView derive the new layout state, and then passes the
// results to the bandmap header, the ruler caption, the receiver, the display and the canvas.
void MainWindow::updateView(int width, int height) {
  const ReceiverBand coverage = receiverCoverage();
  ViewInputs in;
  in.width = width;
  in.height = height;
  in.coverage = coverage;
  in.filterBand = filterBand(settings, coverage);
  in.audio = audioMode(settings.mode);
  // Audio mode uses an origin of 0 in place of the RF origin.
  in.rfOrigin = in.audio ? 0 : rfOrigin();
  in.pitch = settings.pitch;
  in.filterBandwidth = settings.filterBandwidth;
  in.showBandmap = showBandmap;
  in.showSpectrogram = showSpectrogram;
  in.bandmapMinWidth = bandmapMinWidth;
  in.hzPerPixel = hzPerPixel;
  // The view follows the pin only when VFO follow is on and a pin is set.
  if (vfoFollow && pin) in.followedPin = pinnedOffset();

  const ViewUpdate update = computeView(ViewState{layout, layoutBand, viewPlaced, layoutPin}, in);
  layout = update.state.layout;
  layoutBand = update.state.layoutBand;
  viewPlaced = update.state.viewPlaced;
  layoutPin = update.state.layoutPin;

  // The header is resized, and its parent laid out again, only when the label width from
  // computeView differs.
  if (showBandmap && bandmapHeader != nullptr &&
      bandmapHeader->GetMinSize().GetWidth() != update.labelWidth) {
    bandmapHeader->SetMinSize(wxSize(update.labelWidth, -1));
    bandmapHeader->GetParent()->Layout();
  }

  const std::optional<std::pair<int, int>> range = decoderRange();
  const wxString caption = rulerCaptionText(
      {in.audio, layout.origin, in.filterBand.hi - in.filterBand.lo, coverage.hi - coverage.lo,
       settings.misc.cwOnly, range ? range->second - range->first : 0});
  if (rulerCaption != nullptr && rulerCaption->GetLabel() != caption) {
    rulerCaption->SetLabel(caption);
  }

  // With no range the receiver is given 0 to 0, and the display keeps its last range.
  if (update.range) {
    receiver.setWaterfallRange(*update.range);
    display.setRange(*update.range, layout.origin);
  } else {
    receiver.setWaterfallRange(WaterfallRange{0, 0});
  }
  canvas->setView(layout, in.filterBand);
  if (vfoFollow) refreshScope();

  // Several updates in one event give a single fitWindowHeight, which runs after the current
  // event; it is skipped while the window is minimized.
  if (!viewUpdateQueued) {
    viewUpdateQueued = true;
    CallAfter([this] {
      viewUpdateQueued = false;
      if (IsIconized()) return;
      fitWindowHeight();
    });
  }
}

BandmapLabelOptions MainWindow::labelOptions() const {
  return kestrune::labelOptions(
      BandmapLabelChoice{labelMode, filterLabels, show599},
      BandmapFrequencyFrame{radioFrame(), receiverCoverage(), decoderRange(), pinnedOffset()},
      settings);
}

// After startHz moves, the layout is recomputed for the current size and the canvas is repainted.
void MainWindow::viewAfterPan() {
  const wxSize size = canvas->GetClientSize();
  updateView(size.GetWidth(), size.GetHeight());
  canvas->Refresh(false);
}

void MainWindow::selectNearest(int y) {
  const std::optional<std::size_t> index = nearestChannel(layout.view, channels, y);
  if (!index) return;
  selectClicked(channels[*index].id);
}

void MainWindow::selectClicked(std::uint64_t id) {
  // clickedSelection weighs the clicked id against the pin, the live selection and the current
  // selected id; its result goes to select with false, where callActivated passes true.
  select(clickedSelection(id, pin.has_value(), selectionLive, selected ? selected->id : 0), false);
}

void MainWindow::startDrag(int button, int y) {
  dragButton = button;
  dragY = y;
  dragging = true;
  // The capture keeps motion and button-up events coming while the pointer is outside the canvas.
  canvas->CaptureMouse();
}

void MainWindow::canvasLeftDown(wxMouseEvent& event) {
  if (dragging) return;
  if (transcriptText != nullptr && transcriptText->HasFocus()) canvas->SetFocus();
  const int x = event.GetX();
  const int y = event.GetY();
  const CanvasZone zone = canvasZone(layout, x, y);
  switch (leftClickAction(layout, zone, x, event.ShiftDown())) {
    case ClickAction::None:
      return;
    case ClickAction::Jump:
      if (const std::optional<int> start = jumpStart(layout.view, layoutBand, y)) {
        layout.view.startHz = *start;
        const wxSize size = canvas->GetClientSize();
        updateView(size.GetWidth(), size.GetHeight());
      }
      return;
    case ClickAction::SelectNearest:
      selectNearest(y);
      return;
    case ClickAction::Pin:
      if (const std::optional<int> hz = pinOffset(layout.view, layoutBand, y)) {
        pinFrequency(*hz, radioFrame().radioFrequency(*hz), 0);
      }
      return;
    case ClickAction::StartDrag:
      startDrag(event.GetButton(), y);
      return;
    case ClickAction::LabelHit: {
      const std::uint64_t highlighted = highlightedChannel(pin, selected, selectionLive);
      // Labels are placed again exactly as for drawing, so y can be matched to a label. With no
      // label under y the nearest channel is chosen; an index outside channels, or a channel with
      // id 0, is ignored.
      const std::optional<std::size_t> index =
          labelAt(placeBandmapLabels(layout, channels, highlighted, labelOptions()), y);
      if (!index) {
        selectNearest(y);
      } else if (*index < channels.size() && channels[*index].id != 0) {
        selectClicked(channels[*index].id);
      }
      return;
    }
  }
}

void MainWindow::bindCanvasHandlers() {
  canvas->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    updateView(event.GetSize().GetWidth(), event.GetSize().GetHeight());
    canvas->Refresh(false);
  });
  canvas->Bind(wxEVT_LEFT_DOWN, &MainWindow::canvasLeftDown, this);
  canvas->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& event) {
    // The right button always starts a drag, never a selection.
    if (!dragging) startDrag(event.GetButton(), event.GetY());
  });
  const auto buttonUp = [this](wxMouseEvent& event) {
    // Only the button that began the drag ends it; releasing the other button does nothing.
    if (!dragging || event.GetButton() != dragButton) return;
    dragging = false;
    if (canvas->HasCapture()) canvas->ReleaseMouse();
  };
  canvas->Bind(wxEVT_LEFT_UP, buttonUp);
  canvas->Bind(wxEVT_RIGHT_UP, buttonUp);
  // A lost capture ends the drag without ReleaseMouse, since the capture is already gone.
  canvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging = false; });
  canvas->Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    if (!dragging || event.GetY() == dragY) return;
    // Dragging down 5 pixels at 10 Hz per pixel adds 50 Hz to startHz; dragY then moves on, so
    // each event pans only its own step.
    layout.view.startHz += (event.GetY() - dragY) * layout.view.hzPerPixel;
    dragY = event.GetY();
    viewAfterPan();
  });
  canvas->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    // Rotation builds up across events and wheelPan returns a remainder that is kept for the next
    // event, so steps smaller than one wheel delta add up and are not lost.
    wheelRotation += event.GetWheelRotation();
    const WheelPan pan = wheelPan(wheelRotation, event.GetWheelDelta(), layout.view.hzPerPixel);
    wheelRotation = pan.remainder;
    if (pan.hz == 0) return;
    layout.view.startHz += pan.hz;
    viewAfterPan();
  });
}

}  // namespace kestrune
