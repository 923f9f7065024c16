// Helpers for tests that open real windows: the test program's main() (gui_test_main.cpp) starts a
// private X server and the toolkit; these pump its events and photograph windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <wx/image.h>

class wxWindow;

namespace kestrune::test {

// Pumps the toolkit's pending events, yields and idles until `done()` holds or the deadline
// passes; returns `done()`.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// One round of pending events, yield and idle.
void pumpEvents();

// Where screenshots go: <build>/screenshots, created on first use.
std::filesystem::path screenshotFolder();

// Writes what the screen shows of the window (OpenGL content included), in physical pixels, to
// screenshotFolder()/<name>.png and returns the path; throws std::runtime_error when it cannot.
std::filesystem::path saveScreenshot(wxWindow& window, const std::string& name);

// Takes screenshots of the window as saveScreenshot does, pumping events between them, until
// `shows` holds for one or the deadline passes, and returns the last (an empty image when none
// could be read). The toolkit maps and paints in real time, so what a picture shows may come a
// few frames later.
wxImage screenshotUntil(wxWindow& window, const std::string& name,
                        const std::function<bool(const wxImage&)>& shows,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A fresh temporary folder that HOME and XDG_DATA_HOME point at for the object's lifetime, so the
// program's data folder starts empty; the variables are restored and the folder removed after.
class ScopedDataFolder {
 public:
  ScopedDataFolder();
  ~ScopedDataFolder();
  ScopedDataFolder(const ScopedDataFolder&) = delete;
  ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

  const std::filesystem::path& path() const { return root; }
  // The program's data folder inside it ($XDG_DATA_HOME/Kestrune).
  std::filesystem::path dataFolder() const { return root / "data" / "Kestrune"; }

 private:
  std::filesystem::path root;
  std::string savedHome;
  std::string savedDataHome;
  bool hadHome = false;
  bool hadDataHome = false;
};

}  // namespace kestrune::test
