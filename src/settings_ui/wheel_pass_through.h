// The mouse wheel over a spin box or choice on a scrolled page. GTK hands every notch to such a
// control under the pointer, focused or not, and the control changes its value; so while the page
// scrolls, each one that passes under the pointer takes the rest of the notches.
#pragma once

class wxWindow;

namespace kestrune {

// From now on the wheel over `control` changes it only while it has the keyboard focus; otherwise
// the notches go on to the windows around it, and the scrolled page scrolls as it does elsewhere.
void passWheelUnlessFocused(wxWindow& control);

}  // namespace kestrune
