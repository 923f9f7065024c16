// Openbox on the test program's private X server, for the tests of what a window manager does to
// the program's windows: decorations, placement, and sizes that arrive after the window is shown.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <wx/gdicmn.h>

namespace kestrune::test {

class WindowManager {
 public:
  // Starts openbox on $DISPLAY and returns once it manages the screen; throws std::runtime_error
  // when it does not. It dies with the test program.
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t child = -1;
};

// Where the window manager shows the top-level window titled `title` (UTF-8), its decorations
// included, as the X server has it: empty until a managed window with that title has been framed.
std::optional<wxRect> managedFrame(const std::string& title);

}  // namespace kestrune::test
