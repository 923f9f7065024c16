// The builder of one settings notebook page: section boxes holding two-column grids of labelled
// rows, check boxes between the grids, and hint texts below the boxes. Every text argument is an
// untranslated catalogue key; the builder translates it.
#pragma once

#include <utility>
#include <vector>

#include <wx/string.h>

#include "settings_ui/settings_fields.h"

class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxFlexGridSizer;
class wxNotebook;
class wxSpinCtrl;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace kestrune {

enum class PageKind {
  Plain,
  Scrolled,  // scrolls vertically and adds nothing to the dialog's height
};

enum class RowTooltip {
  FromLabel,  // the control gets the tooltip of the row's label
  None,       // the caller sets the tooltips of a composite row's inner controls
};

class Page {
 public:
  // Makes the page window and appends it to `notebook` under the translated title, unselected. On
  // a scrolled page, the wheel over a row's spin box or choice scrolls the page unless that
  // control has the keyboard focus.
  Page(wxNotebook& notebook, const wxString& title, PageKind kind);

  void section(const wxString& title);
  void row(const wxString& label, wxWindow* control, RowTooltip tooltip);
  wxTextCtrl* text(const wxString& label, const wxString& value, long maxLength, long style = 0);
  wxChoice* choice(const wxString& label, const std::vector<wxString>& entries, int selection);
  wxSpinCtrl* number(const wxString& label, int value, NumberRange range);
  wxCheckBox* check(const wxString& label, bool value);
  wxStaticText* hint(const wxString& text);

  // The static box of the current section: the parent of every control of its rows.
  wxWindow* sectionBox() const;
  wxStaticBoxSizer* sectionSizer() const { return currentSection_; }
  wxWindow* window() const { return window_; }

  // Shows or hides a control together with its row label, when it has one; nothing for null.
  void showRow(wxWindow* control, bool shown) const;
  // Lays the page out again after rows were shown or hidden.
  void layout() const;

 private:
  wxWindow* window_;
  bool scrolled_ = false;
  wxBoxSizer* sizer_;
  wxStaticBoxSizer* currentSection_ = nullptr;
  wxFlexGridSizer* currentGrid_ = nullptr;
  std::vector<std::pair<wxWindow*, wxStaticText*>> rows_;
};

}  // namespace kestrune
