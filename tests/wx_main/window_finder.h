// Finding the controls of a dialog under test by kind and label.
#pragma once

#include <functional>

#include <wx/window.h>

namespace kestrune {

// The first window under root (depth first, root included) of type T for which match holds.
template <typename T>
T* findChild(
    wxWindow& root, const std::function<bool(T&)>& match = [](T&) { return true; }) {
  if (auto* found = dynamic_cast<T*>(&root); found != nullptr && match(*found)) return found;
  for (wxWindow* child : root.GetChildren()) {
    if (T* found = findChild<T>(*child, match)) return found;
  }
  return nullptr;
}

// Sends a command event as a click or a move of the control would, and handles it at once.
void sendCommand(wxWindow& control, wxEventType type);

}  // namespace kestrune
