#pragma once
// The main window's size bounds, held both when the window is made and when its height is fitted
// to the panes shown.

namespace kestrune {

// The narrowest the main window may be made, in pixels.
inline constexpr int minimumFrameWidth = 620;

}  // namespace kestrune
