// The program's own icon, drawn with cairo at every size the desktop asks for.
#pragma once

#include <array>

#include <wx/iconbndl.h>
#include <wx/image.h>

namespace kestrune {

inline constexpr std::array<int, 7> applicationIconSizes{16, 24, 32, 48, 64, 128, 256};

// The icon at one size (square, with alpha).
wxImage applicationIconImage(int size);
// All sizes, for the frame (wxTopLevelWindow::SetIcons).
wxIconBundle applicationIcons();

}  // namespace kestrune
