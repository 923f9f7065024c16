// The tool bar icons, drawn as a few cairo strokes: no image files.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

namespace kestrune {

inline constexpr int toolBitmapSize = 22;

// The icon of a command id, 22 x 22 with alpha; running selects the stop form of Start/Stop.
// An id without a drawing gives a fully transparent image.
wxImage toolImage(int id, bool running);
wxBitmap toolBitmap(int id, bool running);

}  // namespace kestrune
