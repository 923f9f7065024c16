// The waterfall appearance dialog: palette sliders previewed live on the whole history, and the
// frequency scale, saved together on OK; any other end restores the palette in force before.

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app_info/catalogue_key.h"
#include "settings/settings_location.h"
#include "wx_main/main_window.h"
#include "wx_main/window_settings_keys.h"
#include "settings_ui/window_transitions.h"

namespace kestrune {
namespace {

constexpr int sliderWidth = 265;
constexpr int labelBorder = 8;
constexpr int controlBorder = 10;
constexpr int buttonBorder = 8;
// Each palette slider runs from 0 to paletteMaximum, and the scale spin control runs from
// scaleMinimum to scaleMaximum Hz per pixel.
constexpr int paletteMaximum = 100;
constexpr int scaleMinimum = 1;
constexpr int scaleMaximum = 10000;

// Compares the untranslated label. Any label other than Brightness or Contrast gets the gamma tip.
// wxTRANSLATE returns its argument unchanged, so the caller translates the tip.
const char* sliderTip(const char* label) {
  const std::string name = label;
  if (name == "Brightness")
    return wxTRANSLATE("Adjust the overall brightness of waterfall signals.");
  if (name == "Contrast")
    return wxTRANSLATE("Adjust the difference between weak and strong waterfall signals.");
  return wxTRANSLATE("Adjust the waterfall's gamma response for mid-level signal intensity.");
}

}  // namespace

void MainWindow::showWaterfallSettings() {
  // This copy lets every ending other than OK put the previewed palette back.
  const WaterfallSettings before = waterfall;
  wxDialog dialog(this, wxID_ANY, _("Waterfall Settings"));
  setWindowTransitions(dialog, settings.misc.disableAnimation);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // `label` is the untranslated key. It is translated for the visible text and passed raw as the
  // slider's window name.
  const auto sliderRow = [&](const char* label, int value) {
    const wxString tip = wxGetTranslation(sliderTip(label));
    auto* text = new wxStaticText(&dialog, wxID_ANY, wxGetTranslation(label));
    text->SetToolTip(tip);
    sizer->Add(text, 0, wxALL, labelBorder);
    auto* slider =
        new wxSlider(&dialog, wxID_ANY, value, 0, paletteMaximum, wxDefaultPosition,
                     wxSize(sliderWidth, -1), wxSL_HORIZONTAL, wxDefaultValidator, label);
    slider->SetToolTip(tip);
    sizer->Add(slider, 0, wxEXPAND | wxLEFT | wxRIGHT, controlBorder);
    return slider;
  };
  // N_ marks the labels for the catalogue without translating them, so sliderTip can match the
  // English words.
  wxSlider* brightness = sliderRow(N_("Brightness"), waterfall.brightness);
  wxSlider* contrast = sliderRow(N_("Contrast"), waterfall.contrast);
  wxSlider* gamma = sliderRow(N_("Gamma"), waterfall.gamma);

  auto* color = new wxCheckBox(&dialog, wxID_ANY, _("Color palette"));
  color->SetValue(waterfall.color);
  color->SetToolTip(
      _("Show stronger signals in green and yellow. Clear this to use the cyan palette."));
  sizer->Add(color, 0, wxALL, controlBorder);

  auto* scaleRow = new wxBoxSizer(wxHORIZONTAL);
  auto* scaleLabel = new wxStaticText(&dialog, wxID_ANY, _("Frequency scale (Hz per pixel)"));
  scaleRow->Add(scaleLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, controlBorder);
  // The scale spin control starts from the current hzPerPixel. It has no preview binding, so its
  // value takes effect only after OK.
  auto* scale = new wxSpinCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, scaleMinimum, scaleMaximum, hzPerPixel);
  scale->SetName(scaleLabel->GetLabel());
  scale->SetToolTip(_("Lower values show a narrower frequency range. Drag or scroll to pan."));
  scaleRow->Add(scale, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(scaleRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, controlBorder);

  // Rebuilds the whole palette from all four controls on every change, so the repaint always shows
  // all current values together. Refresh(false) skips erasing the background.
  const auto preview = [&](wxEvent&) {
    waterfall = {brightness->GetValue(), contrast->GetValue(), gamma->GetValue(),
                 color->GetValue()};
    display.configure(waterfall);
    canvas->Refresh(false);
  };
  for (wxSlider* slider : {brightness, contrast, gamma}) slider->Bind(wxEVT_SLIDER, preview);
  color->Bind(wxEVT_CHECKBOX, preview);

  // CreateSeparatedButtonSizer can return null, hence the check.
  if (wxSizer* buttons = dialog.CreateSeparatedButtonSizer(wxOK | wxCANCEL)) {
    sizer->Add(buttons, 0, wxEXPAND | wxALL, buttonBorder);
  }
  if (wxWindow* ok = dialog.FindWindow(wxID_OK)) ok->SetToolTip(_("Save the waterfall settings."));
  if (wxWindow* cancel = dialog.FindWindow(wxID_CANCEL)) {
    cancel->SetToolTip(_("Discard changes and close this dialog."));
  }
  dialog.SetSizerAndFit(sizer);

  // Any result other than wxID_OK restores the earlier palette and repaints, undoing the live
  // preview.
  if (dialog.ShowModal() != wxID_OK) {
    waterfall = before;
    display.configure(waterfall);
    canvas->Refresh(false);
    return;
  }
  // The palette is already applied from the preview and only needs to be written. The frequency
  // scale, by contrast, is applied here for the first time.
  config->Write(WindowSettingsKey::waterfallBrightness, waterfall.brightness);
  config->Write(WindowSettingsKey::waterfallContrast, waterfall.contrast);
  config->Write(WindowSettingsKey::waterfallGamma, waterfall.gamma);
  config->Write(WindowSettingsKey::waterfallColor, waterfall.color);
  hzPerPixel = scale->GetValue();
  config->Write(WindowSettingsKey::waterfallHzPerPixel, hzPerPixel);
  // The failure message is passed as an untranslated key.
  saveSettingsFile(*config, N_("Could not save waterfall settings."));
}

}  // namespace kestrune
