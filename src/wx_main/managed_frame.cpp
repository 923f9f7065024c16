#include "wx_main/managed_frame.h"

namespace kestrune {

ManagedFrame::ManagedFrame(wxWindow* parent, const wxString& title, const wxSize& size, long style)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size, style), openingSize(size) {
  // Under a window manager the toolkit would hold the first show back until the manager tells the
  // size of its decorations, realizing the window at 2 x 1 pixels meanwhile: every child is then
  // laid out at that size (GTK criticals and warnings) and the frame's size events report it. Shown
  // at once, the frame is framed around its client area instead, and takes its opening size back
  // once the decorations' size is known.
  m_deferShow = false;
  Bind(wxEVT_SIZE, &ManagedFrame::onSize, this);
}

void ManagedFrame::onSize(wxSizeEvent& event) {
  event.Skip();
  if (!decorationsPending) return;
  const DecorSize& decorations = m_decorSize;
  if (decorations.left == 0 && decorations.right == 0 && decorations.top == 0 &&
      decorations.bottom == 0) {
    return;
  }
  decorationsPending = false;
  // After this event: the toolkit is still sizing the frame around the client area it had.
  CallAfter([this] {
    if (GetSize() != openingSize) SetSize(openingSize);
  });
}

}  // namespace kestrune
