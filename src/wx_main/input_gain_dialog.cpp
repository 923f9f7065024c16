/*
 * Builds and runs a modal dialog with a value label, a gain slider, a hint and Reset and Done
 * buttons. Every slider move or Reset calls apply. apply reads the slider, passes the gain to the
 * request's callback and relabels, so the gain takes effect while the dialog is open. After the
 * dialog closes, the gain is written to the settings only if it differs from the one the dialog
 * opened with. The outcome records whether saving was skipped, succeeded or threw.
 */
#include "wx_main/input_gain_dialog.h"

#include <algorithm>
#include <exception>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "app_info/catalogue_key.h"
#include "ui_text/exception_message.h"
#include "ui_text/number_text.h"
#include "wx_main/window_settings_keys.h"

namespace kestrune {
namespace {

constexpr int borderDip = 12;
constexpr int sliderWidthDip = 280;

}  // namespace

InputGainOutcome showInputGainDialog(const InputGainRequest& request) {
  wxDialog dialog(request.parent, wxID_ANY, _("Input Gain"), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  const int border = dialog.FromDIP(borderDip);
  const int sliderWidth = dialog.FromDIP(sliderWidthDip);
  // A stored gain outside the range, say 45, opens at 30, and that clamped value is also the
  // baseline for deciding whether to save.
  const int opened = std::clamp(request.gainDb, lowestInputGainDb, highestInputGainDb);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* value = new wxStaticText(&dialog, wxID_ANY, wxString());
  sizer->Add(value, 0, wxALL, border);
  auto* slider = new wxSlider(&dialog, wxID_ANY, opened, lowestInputGainDb, highestInputGainDb,
                              wxDefaultPosition, wxSize(sliderWidth, -1), wxSL_HORIZONTAL);
  sizer->Add(slider, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
  auto* hint = new wxStaticText(&dialog, wxID_ANY,
                                _("To prevent source clipping, lower the gain at the source."));
  hint->Wrap(sliderWidth);
  sizer->Add(hint, 0, wxLEFT | wxRIGHT | wxBOTTOM, border);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* reset = new wxButton(&dialog, wxID_ANY, _("Reset"));
  auto* done = new wxButton(&dialog, wxID_OK, _("Done"));
  buttons->Add(reset, 0, wxRIGHT, border);
  buttons->Add(done, 0);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, border);
  // No Cancel: Escape closes like Done and keeps the gain in force.
  dialog.SetEscapeId(wxID_OK);

  int gain = opened;
  const auto apply = [&] {
    gain = slider->GetValue();
    if (request.apply) request.apply(gain);
    value->SetLabel(formatWithFullStop(_("Digital gain  %+d dB"), gain));
  };
  // Called once before showing, so the label is filled and the clamped gain is put in force at
  // once.
  apply();
  slider->Bind(wxEVT_SLIDER, [&](wxCommandEvent&) { apply(); });
  reset->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    // Reset goes to 0 dB; a programmatic SetValue raises no wxEVT_SLIDER, so apply is called by
    // hand.
    slider->SetValue(0);
    apply();
  });

  dialog.SetSizerAndFit(sizer);
  if (request.anchor != nullptr) {
    // Just above the meter, right edges aligned.
    const wxRect meter = request.anchor->GetScreenRect();
    const wxSize size = dialog.GetSize();
    dialog.Move(meter.x + meter.width - size.x, meter.y - size.y - border);
  }
  slider->SetFocus();
  dialog.ShowModal();

  InputGainOutcome outcome{gain, InputGainSave::Unchanged, {}};
  // The comparison is with opened, not with the request's gain: moving the slider away and back
  // again leaves nothing to save.
  if (gain == opened) return outcome;
  try {
    request.config.Write(WindowSettingsKey::inputGainDb, static_cast<long>(gain));
    saveSettingsFile(request.config, N_("Could not save input gain."));
    outcome.save = InputGainSave::Saved;
  } catch (const std::exception& error) {
    outcome.save = InputGainSave::Failed;
    // A status-bar field holds one line.
    outcome.saveFailure = exceptionMessage(error);
    outcome.saveFailure.Replace("\n", " ");
  }
  return outcome;
}

}  // namespace kestrune
