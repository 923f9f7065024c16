#include "gui_test.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/math.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <stdlib.h>

#include <stdexcept>
#include <thread>

// Last: Xlib defines short macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// One 8-bit colour channel of a true-colour pixel, given the channel's mask.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    pixel >>= 1;
  }
  return static_cast<unsigned char>((pixel & mask) * 255 / mask);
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
  // Read the server's pixels directly: a blit from wxScreenDC goes through a cairo surface of the
  // root window that keeps a snapshot of the first read, so later pictures would show old pixels.
  Display* display = wxGetX11Display();
  if (display == nullptr) throw std::runtime_error("No X display to photograph.");
  // The toolkit places windows in window units, the server counts physical pixels; only the part
  // on the screen can be read.
  const double scale = window.GetContentScaleFactor();
  const wxRect units = window.GetScreenRect();
  const wxRect onScreen(wxPoint(0, 0), wxSize(DisplayWidth(display, DefaultScreen(display)),
                                              DisplayHeight(display, DefaultScreen(display))));
  const wxRect area =
      wxRect(wxPoint(wxRound(units.GetX() * scale), wxRound(units.GetY() * scale)),
             wxSize(wxRound(units.GetWidth() * scale), wxRound(units.GetHeight() * scale)))
          .Intersect(onScreen);
  if (area.IsEmpty()) throw std::runtime_error("The window to photograph has no area.");
  XSync(display, False);
  XImage* pixels = XGetImage(display, DefaultRootWindow(display), area.GetX(), area.GetY(),
                             area.GetWidth(), area.GetHeight(), AllPlanes, ZPixmap);
  if (pixels == nullptr) throw std::runtime_error("Could not read the screen.");
  wxImage picture(area.GetWidth(), area.GetHeight());
  for (int y = 0; y < area.GetHeight(); ++y) {
    for (int x = 0; x < area.GetWidth(); ++x) {
      const unsigned long value = XGetPixel(pixels, x, y);
      picture.SetRGB(x, y, channel(value, pixels->red_mask), channel(value, pixels->green_mask),
                     channel(value, pixels->blue_mask));
    }
  }
  XDestroyImage(pixels);
  const std::filesystem::path file = screenshotFolder() / (name + ".png");
  if (!picture.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG)) {
    throw std::runtime_error("Could not write the screenshot " + file.string() + ".");
  }
  return file;
}

wxImage screenshotUntil(wxWindow& window, const std::string& name,
                        const std::function<bool(const wxImage&)>& shows,
                        std::chrono::milliseconds deadline) {
  wxImage picture;
  pumpUntil(
      [&] {
        picture =
            wxImage(wxString::FromUTF8(saveScreenshot(window, name).string()), wxBITMAP_TYPE_PNG);
        return picture.IsOk() && shows(picture);
      },
      deadline);
  return picture;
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
