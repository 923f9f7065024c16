#include "gui_test.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

#include <stdlib.h>

#include <stdexcept>
#include <thread>

namespace kestrune::test {
namespace {

// Between pumping rounds, so a wait for a slow peer does not spin a core.
constexpr auto pumpPause = std::chrono::milliseconds(2);

void restore(const char* name, bool had, const std::string& value) {
  if (had) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

void pumpEvents() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  wxTheApp->ProcessIdle();
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    pumpEvents();
    std::this_thread::sleep_for(pumpPause);
  }
  return true;
}

std::filesystem::path screenshotFolder() {
  const std::filesystem::path folder = KESTRUNE_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path saveScreenshot(wxWindow& window, const std::string& name) {
  window.Refresh();
  window.Update();
  pumpEvents();
  const wxRect area = window.GetScreenRect();
  if (area.IsEmpty()) throw std::runtime_error("The window to photograph has no area.");
  wxBitmap picture(area.GetWidth(), area.GetHeight(), 24);
  {
    wxScreenDC screen;
    wxMemoryDC memory(picture);
    memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
  }
  const std::filesystem::path file = screenshotFolder() / (name + ".png");
  if (!picture.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG)) {
    throw std::runtime_error("Could not write the screenshot " + file.string() + ".");
  }
  return file;
}

ScopedDataFolder::ScopedDataFolder() {
  char pattern[] = "/tmp/kestrune-gui-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("Could not make a data folder.");
  root = pattern;
  if (const char* home = ::getenv("HOME")) {
    hadHome = true;
    savedHome = home;
  }
  if (const char* dataHome = ::getenv("XDG_DATA_HOME")) {
    hadDataHome = true;
    savedDataHome = dataHome;
  }
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

ScopedDataFolder::~ScopedDataFolder() {
  restore("HOME", hadHome, savedHome);
  restore("XDG_DATA_HOME", hadDataHome, savedDataHome);
  std::error_code ignored;
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root, ignored);
}

}  // namespace kestrune::test
