// A top-level frame that a window manager shows at its opening size, decorations included, as the
// frame is without one, and without GTK laying its children out at a size they cannot have.
#pragma once

#include <wx/frame.h>

namespace kestrune {

class ManagedFrame : public wxFrame {
 public:
  // `size` is the frame's opening size, decorations included.
  ManagedFrame(wxWindow* parent, const wxString& title, const wxSize& size,
               long style = wxDEFAULT_FRAME_STYLE);

 private:
  void onSize(wxSizeEvent& event);

  wxSize openingSize;
  bool decorationsPending = true;
};

}  // namespace kestrune
