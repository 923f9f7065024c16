#pragma once
// Text colours chosen for a light background are lightened on a dark desktop so they stay
// readable there.

#include <wx/colour.h>
#include <wx/settings.h>

namespace kestrune {

// How much a text colour is lightened on a dark desktop, in percent (100 leaves it as it is).
inline constexpr int darkDesktopLightness = 165;

// `colour` as shown on the current desktop.
inline wxColour colourForDesktop(const wxColour& colour) {
  return wxSystemSettings::GetAppearance().IsDark() ? colour.ChangeLightness(darkDesktopLightness)
                                                    : colour;
}

}  // namespace kestrune
