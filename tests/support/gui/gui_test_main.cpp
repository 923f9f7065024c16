// main() of every window test program: a private X server (with openbox managing it, where the
// program is built for that), the toolkit started without its main loop (tests pump events
// themselves), and every toolkit complaint turned into a test failure instead of a modal box that
// would hang the run.
#include "window_manager.h"
#include "x_server.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

// Physical pixels per window unit that the program runs at (GDK_SCALE); its build chooses.
#ifndef KESTRUNE_GUI_TEST_SCALE
#define KESTRUNE_GUI_TEST_SCALE 1
#endif

// Whether openbox manages the X server's windows; its build chooses.
#ifndef KESTRUNE_GUI_TEST_WINDOW_MANAGER
#define KESTRUNE_GUI_TEST_WINDOW_MANAGER 0
#endif

namespace kestrune {
namespace {

constexpr int toolkitScale = KESTRUNE_GUI_TEST_SCALE;
constexpr bool withWindowManager = KESTRUNE_GUI_TEST_WINDOW_MANAGER != 0;

// Skips wxApp::OnInit: it would parse GoogleTest's options as its own and refuse them.
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void failOnAssertion(const wxString& file, int line, const wxString& function,
                     const wxString& condition, const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data()
      << " " << message.utf8_str().data();
}

bool onlyListing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  using namespace kestrune;
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery at build time lists the cases and needs no X server.
  if (onlyListing(argc, argv)) return RUN_ALL_TESTS();

  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_SCALE", std::to_string(toolkitScale).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  std::optional<kestrune::test::XServer> server;
  std::optional<kestrune::test::WindowManager> windowManager;
  try {
    server.emplace(toolkitScale);
    if (withWindowManager) windowManager.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "The toolkit did not start on %s.\n", server->display().c_str());
    return 1;
  }
  wxSetAssertHandler(failOnAssertion);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxInitAllImageHandlers();

  const int result = RUN_ALL_TESTS();

  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
