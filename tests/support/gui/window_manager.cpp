/*
 * Starts openbox as a child process on the display named by DISPLAY, and reads back from the EWMH
 * root and client properties where it has framed a window. The constructor forks openbox, then
 * polls the root window every 10 ms for up to 20 s until the window manager's check window
 * appears. The destructor sends SIGTERM and reaps the child. managedFrame works without the
 * object: it finds a client by title on wxWidgets' own display and grows the client's rectangle by
 * its frame extents.
 */
#include "window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <wx/utils.h>

// Last: Xlib defines short macros (None, Bool, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrune::test {
namespace {

constexpr auto startLimit = std::chrono::seconds(20);
constexpr auto checkPause = std::chrono::milliseconds(10);

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The items of a window's property of the given type: texts as chars, 32-bit items as X hands
// them over, as longs.
template <typename Item>
std::vector<Item> propertyItems(Display* display, Window window, const char* name, Atom itemType) {
  // X hands 8-bit items over as bytes and 32-bit items as C longs, so a char Item expects format 8
  // and any wider one format 32. A failed call, an absent property, or another type or format
  // yields an empty vector.
  constexpr int format = sizeof(Item) == 1 ? 8 : 32;
  Atom type = 0;
  int gotFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> values;
  const Atom property = XInternAtom(display, name, False);
  // Reads from offset 0 at most 1024 four-byte units and leaves the property in place, since
  // delete is False.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, itemType, &type, &gotFormat,
                         &items, &after, &data) == Success &&
      type == itemType && gotFormat == format) {
    const auto* begin = reinterpret_cast<const Item*>(data);
    values.assign(begin, begin + items);
  }
  // Freed whether or not the items were taken, since values holds its own copy.
  if (data != nullptr) XFree(data);
  return values;
}

// A window manager that has taken the screen names its check window on the root window
// (EWMH _NET_SUPPORTING_WM_CHECK); before that, windows mapped would go unmanaged.
bool managing(Display* display) {
  return !propertyItems<unsigned long>(display, DefaultRootWindow(display),
                                       "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
              .empty();
}

}  // namespace

std::optional<wxRect> managedFrame(const std::string& title) {
  Display* display = wxGetX11Display();
  if (display == nullptr) return std::nullopt;
  // Waits until the server has handled every request sent so far on this connection, so windows
  // wxWidgets has just shown are in the lists read below.
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // Only the first client whose title matches is examined; if its extents or geometry cannot be
  // read, the result is empty even when a later client has the same title.
  for (const unsigned long client :
       propertyItems<unsigned long>(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    const std::vector<char> name = propertyItems<char>(display, client, "_NET_WM_NAME", utf8);
    // The raw UTF-8 bytes are compared exactly; a missing or differently typed name reads as
    // empty.
    if (std::string(name.begin(), name.end()) != title) continue;
    const std::vector<unsigned long> extents =
        propertyItems<unsigned long>(display, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window ignored = 0;
    if (extents.size() != 4 || XGetWindowAttributes(display, client, &attributes) == 0 ||
        XTranslateCoordinates(display, client, root, 0, 0, &x, &y, &ignored) == 0) {
      return std::nullopt;
    }
    // Left, right, top and bottom, in this order.
    const auto left = static_cast<int>(extents[0]);
    const auto right = static_cast<int>(extents[1]);
    const auto top = static_cast<int>(extents[2]);
    const auto bottom = static_cast<int>(extents[3]);
    // Example: extents {1, 1, 20, 4} and a 300 x 200 client whose origin is at root (101, 120)
    // give the rectangle (100, 100, 302, 224).
    return wxRect(x - left, y - top, attributes.width + left + right,
                  attributes.height + top + bottom);
  }
  return std::nullopt;
}

WindowManager::WindowManager() {
  // Used only to poll for the check window; DisplayCloser closes it on every return or throw.
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("The window manager has no X display to run on.");
  // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG was
  // set; in that case the signal would never come, so the child exits.
  const pid_t parent = ::getpid();
  child = ::fork();
  if (child < 0) throw std::runtime_error("Could not start openbox.");
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    // Openbox's standard streams go to /dev/null so its output does not mix with the test's.
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    // The system's default configuration, whatever the user running the tests has chosen.
    ::execlp("openbox", "openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (!managing(display.get())) {
    int status = 0;
    // Openbox exited on its own and waitpid has reaped it, so child is cleared and no later signal
    // goes to a reaped pid.
    if (::waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      throw std::runtime_error("openbox ended before it managed the screen.");
    }
    // A throwing constructor runs no destructor, so openbox is killed and reaped here before the
    // throw.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      child = -1;
      throw std::runtime_error("openbox did not manage the screen.");
    }
    std::this_thread::sleep_for(checkPause);
  }
}

WindowManager::~WindowManager() {
  // Blocks in waitpid after SIGTERM until openbox has exited, so no zombie remains.
  if (child > 0) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace kestrune::test
