// Selection, frequency pin and transcript: the window applies what the pure units decide (pin
// binding, segments, header, text edits) to its members and its transcript pane.
#include <algorithm>

#include <wx/intl.h>
#include <wx/wupdlock.h>

#include "cairo_display/bandmap_overlay.h"
#include "main_logic/selection_pin_binding.h"
#include "main_logic/selection_transcript_header.h"
#include "main_logic/selection_transcript_plan.h"
#include "wx_main/desktop_colour.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

// Callsigns in the transcript text; lightened on a dark desktop.
const wxColour transcriptCallColour(0x13, 0x60, 0x5B);

// Adapter that lets bindFrequencyPin pin and unpin a receiver decoder without seeing the Receiver
// type.
class ReceiverPinning final : public DecoderPinning {
 public:
  explicit ReceiverPinning(Receiver& receiver) : receiver(receiver) {}
  std::uint64_t pinDecoder(int hz) override { return receiver.pinDecoder(hz); }
  void unpinDecoder() override { receiver.unpinDecoder(); }

 private:
  Receiver& receiver;
};

// The first word of a callsign list, one byte per text unit.
std::string firstCall(const std::wstring& callsigns) {
  // When there is no space, find gives npos and the whole string is taken; for example, L"K1ABC
  // W2XY" gives "K1ABC".
  const std::wstring word = callsigns.substr(0, callsigns.find(L' '));
  std::string narrow;
  for (const wchar_t unit : word) narrow.push_back(static_cast<char>(unit & 0xFF));
  return narrow;
}

}  // namespace

// Under a pin or VFO follow, a click on a channel (nonzero id) is ignored; only id 0 goes through,
// and it clears the pin. An id not in channels returns after the pin has already been cleared.
void MainWindow::select(std::uint64_t channelId, bool reveal) {
  if (pin || vfoFollow) {
    if (channelId != 0) return;
    clearFrequencyPin();
    channelId = 0;
  } else {
    clearFrequencyPin();
  }
  if (channelId != 0) {
    const auto found = std::find_if(channels.begin(), channels.end(),
                                    [channelId](const Channel& c) { return c.id == channelId; });
    if (found == channels.end()) return;
    selected = *found;
    selectionLive = true;
    selectionGeneration = receiver.generation;
    const RadioFrame frame = radioFrame();
    // Announced only when the channel has callsigns and the frame can give a radio frequency.
    if (!found->callsigns.empty() && frame.hasRadioFrequency()) {
      network.announceSelection(firstCall(found->callsigns),
                                frame.radioFrequency(found->frequency));
    }
  } else {
    selected.reset();
    selectionLive = false;
    selectionGeneration.reset();
  }
  transcript = Channel{};
  updateQsyControls();
  updateTranscript(true);
  if (selected && reveal) {
    if (!showTranscript) {
      showTranscript = true;
      updatePaneVisibility();
      status();
    }
    FrequencyView& view = layout.view;
    const int y = view.yAt(selected->frequency);
    if (y < view.top || y >= view.bottom) {
      // Centres the channel when it lies off view. For example, top 10, bottom 210 and hzPerPixel
      // 8 give middle 109; y = 250 moves startHz by (109 - 250) * 8 = -1128.
      const int middle = view.bottom - 1 - (view.bottom - view.top) / 2;
      view.startHz += (middle - y) * view.hzPerPixel;
      const wxSize size = canvas->GetClientSize();
      updateView(size.GetWidth(), size.GetHeight());
      canvas->Refresh(false);
    }
  }
  canvas->refreshOverlay();
  refreshScope();
}

void MainWindow::pinFrequency(int offset, RadioHz rfHz, const Channel* channel) {
  // Copied before clearFrequencyPin, which replaces selected and so can change what channel points
  // to.
  const std::optional<Channel> given = channel ? std::optional<Channel>(*channel) : std::nullopt;
  // Taken now because clearFrequencyPin sets selectionLive to false.
  const bool wasLive = selectionLive;
  if (vfoFollow) {
    vfoFollow = false;
    followVfoButton->SetValue(false);
    clearFrequencyPin();
    updateTranscript(true);
    canvas->refreshOverlay();
    refreshScope();
  }
  clearFrequencyPin();
  FrequencyPin next;
  next.offset = offset;
  next.mode = settings.mode;
  next.rfHz = rfHz;
  next.generation = receiver.generation;
  if (given) {
    next.transcript = std::move(transcript);
    next.current = *given;
    if (wasLive) {
      // A live selection keeps decoding at the pinned offset. When the receiver hands out a
      // decoder other than the channel's, the text so far is closed as its own segment.
      next.decoderId = receiver.pinDecoder(offset);
      if (next.decoderId != given->id) next.finishSegment();
    } else {
      next.finishSegment();
      next.given.clear();
    }
  }
  pin = std::move(next);
  transcript = Channel{};
  selectionGeneration.reset();
  syncFrequencyPin();
  updateTranscript(true);
  canvas->refreshOverlay();
  refreshScope();
}

// Turns the pin back into a plain selection that is not live. It holds the pinned transcript at
// the pin's offset and keeps its RF in selectionRf.
void MainWindow::clearFrequencyPin() {
  if (!pin) return;
  receiver.unpinDecoder();
  pin->finishSegment();
  selectionRf = pin->rfHz;
  pin->transcript.frequency = pin->offset;
  selected = std::move(pin->transcript);
  selectionLive = false;
  pin.reset();
  updateTranscript(true);
  canvas->refreshOverlay();
  refreshScope();
}

void MainWindow::syncFrequencyPin() {
  ReceiverPinning pinning(receiver);
  const PinBindingContext context{.generation = receiver.generation,
                                  .mode = settings.mode,
                                  .frame = radioFrame(),
                                  .pinnedOffset = pinnedOffset(),
                                  .decoderRange = decoderRange(),
                                  .receiverRunning = receiver.stream || receiver.capture,
                                  .blind = blind,
                                  .vfoFollow = vfoFollow};
  bindFrequencyPin(*pin, channels, context, pinning);
}

SelectionState MainWindow::selectionState() const {
  return {.pin = pin,
          .selected = selected,
          .selectionLive = selectionLive,
          .selectionGeneration = selectionGeneration,
          .selectionRf = selectionRf,
          .transcript = transcript,
          .vfoFollow = vfoFollow};
}

RadioHz MainWindow::transcriptFrequency() const {
  return transcriptRadioFrequency(selectionState(), radioFrame());
}

void MainWindow::updateTranscript(bool force) {
  const SelectionState state = selectionState();
  const RadioHz rf = transcriptRadioFrequency(state, radioFrame());
  // Kept only for a live selection without a pin, so togglePin has the RF to pin at.
  if (!pin && selected && selectionLive) selectionRf = rf;

  const wxString pinLabel = pin && !vfoFollow ? _("Unpin frequency") : _("Pin frequency");
  if (pinButton->GetLabel() != pinLabel) pinButton->SetLabel(pinLabel);
  // Enabled only when there is something to pin or unpin and VFO follow is off.
  pinButton->Enable(!vfoFollow && (pin || selected));
  updateQsyControls();

  const wxString header = transcriptHeaderText(
      transcriptHeaderFields(state, rf, selected ? channelStateName(selected->state) : nullptr));
  if (transcriptHeader->GetLabel() != header) {
    transcriptHeader->SetLabel(header);
    transcriptHeader->SetToolTip(header);
  }
  // While the text has focus it is left alone unless forced, which keeps the readable snapshot;
  // losing focus forces an update.
  if (!force && transcriptText->HasFocus()) return;

  const Channel source = transcriptSource(state);
  const std::wstring shown = transcriptText->GetValue().ToStdWstring();
  const std::optional<TranscriptEdit> edit = planTranscriptEdit(
      shown, shownSpans, static_cast<std::size_t>(transcriptText->GetLastPosition()), source);
  // No plan means the shown text already matches the source.
  if (!edit) return;
  const wxWindowUpdateLocker frozen(transcriptText);
  switch (edit->write) {
    case TranscriptEdit::Write::Nothing:
      break;
    case TranscriptEdit::Write::Append:
      transcriptText->AppendText(edit->text);
      break;
    case TranscriptEdit::Write::ReplaceTail:
      transcriptText->Replace(static_cast<long>(edit->from), transcriptText->GetLastPosition(),
                              edit->text);
      break;
    case TranscriptEdit::Write::SetAll:
      transcriptText->ChangeValue(edit->text);
      break;
  }
  const long end = transcriptText->GetLastPosition();
  // Restyles only from styleFrom on: the plain colour first, then callsigns in the
  // desktop-adjusted colour.
  if (static_cast<long>(edit->styleFrom) < end) {
    transcriptText->SetStyle(static_cast<long>(edit->styleFrom), end,
                             wxTextAttr(transcriptText->GetForegroundColour()));
    const wxColour callColour = colourForDesktop(transcriptCallColour);
    for (const auto& [begin, finish] : edit->callsignRanges)
      transcriptText->SetStyle(static_cast<long>(begin), static_cast<long>(finish),
                               wxTextAttr(callColour));
  }
  // Remembered so the next plan can compare the source against what is on screen.
  shownSpans = source.spans;
  if (edit->scroll) transcriptText->ShowPosition(end);
}

void MainWindow::togglePin() {
  if (pin) {
    clearFrequencyPin();
  } else if (selected) {
    pinFrequency(selected->frequency, selectionRf, &*selected);
  }
}

void MainWindow::bindTranscriptHandlers() {
  transcriptText->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    // Focusing on the wheel means scrolling the transcript also holds it still.
    if (!transcriptText->HasFocus()) transcriptText->SetFocus();
    event.Skip();
  });
  transcriptText->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    updateTranscript(true);
    event.Skip();
  });
}

// Under VFO follow the transcript frequency is not used, and 0 is passed instead.
void MainWindow::transcriptQsy() { qsy(vfoFollow ? 0 : transcriptFrequency(), this); }

}  // namespace kestrune
