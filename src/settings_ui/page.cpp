#include "settings_ui/page.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "settings_ui/tooltips.h"
#include "settings_ui/wheel_pass_through.h"

namespace kestrune {
namespace {

// Layout of the pages, in device-independent pixels.
constexpr int sectionBorder = 12;
constexpr int gridBorder = 8;
constexpr int gridRowGap = 7;
constexpr int gridColumnGap = 10;
constexpr int checkBorder = 6;
constexpr int hintBorder = 14;
constexpr int hintWrapWidth = 472;
constexpr int scrollStep = 12;

// A page that scrolls vertically: as wide as its content, as tall as the notebook makes it.
class ScrolledPage : public wxScrolled<wxPanel> {
 public:
  explicit ScrolledPage(wxWindow* parent)
      : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL) {
    SetScrollRate(0, scrollStep);
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  }

 protected:
  wxSize DoGetBestSize() const override {
    const int width = GetSizer() ? GetSizer()->CalcMin().x : 0;
    return {width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), 0};
  }
};

// On a scrolled page the wheel scrolls the page; a spin box or choice under the pointer keeps it
// only while it has the focus.
void keepWheelForPage(wxWindow& control) {
  for (wxWindow* child : control.GetChildren()) keepWheelForPage(*child);
  const bool wheelChangesValue = dynamic_cast<wxSpinCtrl*>(&control) != nullptr ||
                                 dynamic_cast<wxChoice*>(&control) != nullptr;
  if (wheelChangesValue) passWheelUnlessFocused(control);
}

}  // namespace

Page::Page(wxNotebook& notebook, const wxString& title, PageKind kind) {
  if (kind == PageKind::Scrolled) {
    window_ = new ScrolledPage(&notebook);
    scrolled_ = true;
  } else {
    window_ = new wxPanel(&notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTAB_TRAVERSAL | wxBORDER_NONE);
  }
  sizer_ = new wxBoxSizer(wxVERTICAL);
  // The boxes keep off the page's lower edge too: on the tallest page the last box would
  // otherwise end on the notebook's frame and look cut off.
  auto* margin = new wxBoxSizer(wxVERTICAL);
  margin->Add(sizer_, wxSizerFlags(1).Expand().Border(wxBOTTOM, window_->FromDIP(sectionBorder)));
  window_->SetSizer(margin);
  notebook.AddPage(window_, wxGetTranslation(title), false);
}

void Page::section(const wxString& title) {
  currentSection_ = new wxStaticBoxSizer(wxVERTICAL, window_, wxGetTranslation(title));
  // A section whose rows are all hidden would shrink to its title, shorter than the toolkit can
  // draw the box.
  currentSection_->SetMinSize(wxSize(-1, sectionBox()->GetBestSize().y));
  sizer_->Add(currentSection_, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT | wxTOP,
                                                               window_->FromDIP(sectionBorder)));
  currentGrid_ = nullptr;
}

wxWindow* Page::sectionBox() const { return currentSection_->GetStaticBox(); }

void Page::row(const wxString& label, wxWindow* control, RowTooltip tooltip) {
  if (currentGrid_ == nullptr) {
    currentGrid_ =
        new wxFlexGridSizer(2, window_->FromDIP(gridRowGap), window_->FromDIP(gridColumnGap));
    currentGrid_->AddGrowableCol(1);
    currentSection_->Add(currentGrid_,
                         wxSizerFlags(0).Expand().Border(wxALL, window_->FromDIP(gridBorder)));
  }
  auto* caption = new wxStaticText(sectionBox(), wxID_ANY, wxGetTranslation(label));
  currentGrid_->Add(caption, wxSizerFlags(0).CenterVertical());
  currentGrid_->Add(control, wxSizerFlags(1).Expand());
  if (tooltip == RowTooltip::FromLabel) control->SetToolTip(tooltipFor(label));
  if (scrolled_) keepWheelForPage(*control);
  // The label key names the control, so that the row can be found by what it shows.
  control->SetName(label);
  rows_.emplace_back(control, caption);
}

wxTextCtrl* Page::text(const wxString& label, const wxString& value, long maxLength, long style) {
  auto* control =
      new wxTextCtrl(sectionBox(), wxID_ANY, value, wxDefaultPosition, wxDefaultSize, style);
  control->SetMaxLength(maxLength);
  row(label, control, RowTooltip::FromLabel);
  return control;
}

wxChoice* Page::choice(const wxString& label, const std::vector<wxString>& entries, int selection) {
  wxArrayString translated;
  for (const wxString& entry : entries) translated.Add(wxGetTranslation(entry));
  auto* control =
      new wxChoice(sectionBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, translated);
  control->SetSelection(selection);
  row(label, control, RowTooltip::FromLabel);
  return control;
}

wxSpinCtrl* Page::number(const wxString& label, int value, NumberRange range) {
  auto* control = new wxSpinCtrl(sectionBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, wxSP_ARROW_KEYS, range.lo, range.hi, value);
  row(label, control, RowTooltip::FromLabel);
  return control;
}

wxCheckBox* Page::check(const wxString& label, bool value) {
  auto* control = new wxCheckBox(sectionBox(), wxID_ANY, wxGetTranslation(label));
  control->SetValue(value);
  control->SetToolTip(tooltipFor(label));
  control->SetName(label);
  currentSection_->Add(control, wxSizerFlags(0).Border(wxALL, window_->FromDIP(checkBorder)));
  currentGrid_ = nullptr;
  return control;
}

wxStaticText* Page::hint(const wxString& text) {
  auto* control = new wxStaticText(window_, wxID_ANY, wxGetTranslation(text));
  control->Wrap(window_->FromDIP(hintWrapWidth));
  control->SetName(text);
  sizer_->Add(control, wxSizerFlags(0).Expand().Border(wxALL, window_->FromDIP(hintBorder)));
  return control;
}

void Page::showRow(wxWindow* control, bool shown) const {
  if (control == nullptr) return;
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [control](const auto& row) { return row.first == control; });
  if (found != rows_.end()) found->second->Show(shown);
  control->Show(shown);
}

void Page::layout() const {
  // A scrolled page lays its content out over its virtual size, so that size comes first: laid
  // out over the visible part alone, the lower boxes would be squeezed to nothing.
  if (auto* scrolled = dynamic_cast<wxScrolled<wxPanel>*>(window_)) scrolled->FitInside();
  window_->Layout();
}

}  // namespace kestrune
