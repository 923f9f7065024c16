// The bridge library against the SDRRepeater.dll double: loading, binding, connecting and
// disconnecting, and what the library exports.
#include "elf_exports.h"
#include "kestrune_sdr_console.h"
#include "repeater_double/repeater_double_control.h"
#include "sdr_repeater.h"
#include "temporary_folder.h"

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

namespace kestrune {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

void ignoreIq(const void*, int, int) {}
void ignoreRadio(const wchar_t*, long long, unsigned) {}

// The test's paths are ASCII.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

int openRepeater(const std::wstring& path, void* owner = nullptr) {
  return openSdrConsoleRepeater(path.c_str(), L"127.0.0.1", 50050, 50051, owner, &ignoreIq,
                                &ignoreRadio);
}

// Tells whether the library is already mapped in this process. RTLD_NOLOAD makes dlopen return a
// handle only for a library that is already loaded, and never loads one. The dlclose drops the
// extra reference the probe took, so checking does not change what stays loaded.
bool loaded(const std::filesystem::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Whatever an earlier case left behind, start with nothing connected or loaded.
    closeSdrConsoleRepeater();
    // As ANewPathThatCannotBeLoadedLeavesNothingLoaded shows, opening a path that cannot be loaded
    // unloads any library kept from before, so this empties the bridge. It must come after the
    // close, because an open while connected changes nothing.
    ASSERT_EQ(openRepeater(L"/nonexistent/SDRRepeater.dll"), SDR_CONSOLE_REPEATER_NOT_LOADABLE);
    // Cleared after the failing open, so the unload that open may log is not part of the case's
    // log.
    control.reset();
  }

  void TearDown() override { closeSdrConsoleRepeater(); }

  int open(const std::filesystem::path& path, void* owner = nullptr) {
    return openRepeater(wide(path.string()), owner);
  }

  std::vector<std::string> connectSequence() const {
    return {"SetProgram(Kestrune)", "IQDataSetCallback(set)", "RadioSetCallback(set)",
            "Connect(desktop, 127.0.0.1, 50050, 50051)"};
  }

  // The cases read the call log and the recorded callbacks through this reference.
  RepeaterDoubleControl& control = repeaterDoubleControl();
  TemporaryFolder folder;
  // Two copies of the double whose paths differ only in letter case, and an outdated one.
  const std::filesystem::path repeater =
      copyAs(REPEATER_DOUBLE_PATH, folder.path() / "sdr", "SDRRepeater.dll");
  const std::filesystem::path otherRepeater =
      copyAs(REPEATER_DOUBLE_PATH, folder.path() / "SDR", "SDRRepeater.dll");
  const std::filesystem::path incompleteRepeater =
      copyAs(INCOMPLETE_REPEATER_DOUBLE_PATH, folder.path() / "old", "SDRRepeater.dll");
};

// The log must hold the load, then the four connect calls in order. The callbacks the double kept
// must be these test functions.
TEST_F(BridgeTest, ConnectsWithProgramNameCallbacksAndDesktopOwner) {
  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);

  std::vector<std::string> expected{"load " + repeater.string()};
  for (const std::string& call : connectSequence()) expected.push_back(call);
  EXPECT_EQ(control.log(), expected);
  EXPECT_EQ(control.iqCallback(), &ignoreIq);
  EXPECT_EQ(control.radioCallback(), &ignoreRadio);
}

TEST_F(BridgeTest, PassesAGivenOwnerThrough) {
  int window = 0;
  char owner[32];
  // The owner is written with %p, as the double prints a non-null owner in place of "desktop".
  std::snprintf(owner, sizeof owner, "%p", static_cast<void*>(&window));

  EXPECT_EQ(open(repeater, &window), SDR_CONSOLE_REPEATER_CONNECTED);
  EXPECT_EQ(control.log().back(), std::string("Connect(") + owner + ", 127.0.0.1, 50050, 50051)");
}

// While connected, an open with another path or the same one returns NOT_CONNECTED and never
// reaches the double. Nothing is logged, the other copy is never loaded, and the first callbacks
// stay.
TEST_F(BridgeTest, SecondOpenWhileConnectedReturnsZeroAndChangesNothing) {
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  control.clearLog();

  EXPECT_EQ(open(otherRepeater), SDR_CONSOLE_REPEATER_NOT_CONNECTED);
  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_NOT_CONNECTED);

  EXPECT_THAT(control.log(), IsEmpty());
  EXPECT_FALSE(loaded(otherRepeater));
  EXPECT_EQ(control.iqCallback(), &ignoreIq);
  EXPECT_EQ(control.radioCallback(), &ignoreRadio);
}

// Close disconnects, then clears both callbacks. It keeps the library loaded, which lets a later
// open of the same path skip loading.
TEST_F(BridgeTest, CloseDisconnectsAndClearsBothCallbacks) {
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  control.clearLog();

  closeSdrConsoleRepeater();

  EXPECT_THAT(control.log(),
              ElementsAre("Disconnect()", "IQDataSetCallback(null)", "RadioSetCallback(null)"));
  EXPECT_EQ(control.iqCallback(), nullptr);
  EXPECT_EQ(control.radioCallback(), nullptr);
  EXPECT_TRUE(loaded(repeater));
}

// The first close has nothing open. The last one follows an earlier close, and neither may log
// anything.
TEST_F(BridgeTest, CloseWhenNotConnectedDoesNothing) {
  closeSdrConsoleRepeater();
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  closeSdrConsoleRepeater();
  control.clearLog();

  closeSdrConsoleRepeater();

  EXPECT_THAT(control.log(), IsEmpty());
}

// After a close, the same path is only bound and connected again, with no "load" entry.
TEST_F(BridgeTest, ReopenWithTheSamePathBindsAgainWithoutLoading) {
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  closeSdrConsoleRepeater();
  control.clearLog();

  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);

  EXPECT_EQ(control.log(), connectSequence());
}

// The two copies sit in "sdr" and "SDR". Paths are compared with letter case, so the old library
// is unloaded before the new one is loaded.
TEST_F(BridgeTest, APathDifferingOnlyInLetterCaseReplacesTheLoadedLibrary) {
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  closeSdrConsoleRepeater();
  control.clearLog();

  EXPECT_EQ(open(otherRepeater), SDR_CONSOLE_REPEATER_CONNECTED);

  std::vector<std::string> expected{"unload " + repeater.string(),
                                    "load " + otherRepeater.string()};
  for (const std::string& call : connectSequence()) expected.push_back(call);
  EXPECT_EQ(control.log(), expected);
  EXPECT_FALSE(loaded(repeater));
}

TEST_F(BridgeTest, ANewPathThatCannotBeLoadedLeavesNothingLoaded) {
  ASSERT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  closeSdrConsoleRepeater();
  control.clearLog();

  // Only the old library's unload is logged; the missing file never produces a load entry.
  EXPECT_EQ(open(folder.path() / "missing" / "SDRRepeater.dll"), SDR_CONSOLE_REPEATER_NOT_LOADABLE);

  EXPECT_THAT(control.log(), ElementsAre("unload " + repeater.string()));
  EXPECT_FALSE(loaded(repeater));
}

TEST_F(BridgeTest, OnlyAnAbsolutePathIsLoaded) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working folder holds a real library, so the relative names below would resolve if they
  // were accepted. It is restored before the expectations.
  std::filesystem::current_path(repeater.parent_path());

  const int relative = openRepeater(L"SDRRepeater.dll");
  const int dotted = openRepeater(L"./SDRRepeater.dll");
  const int empty = openRepeater(L"");
  // A null path pointer is refused the same way.
  const int none =
      openSdrConsoleRepeater(nullptr, L"127.0.0.1", 50050, 50051, nullptr, &ignoreIq, &ignoreRadio);
  std::filesystem::current_path(previous);

  EXPECT_EQ(relative, SDR_CONSOLE_REPEATER_NOT_LOADABLE);
  EXPECT_EQ(dotted, SDR_CONSOLE_REPEATER_NOT_LOADABLE);
  EXPECT_EQ(empty, SDR_CONSOLE_REPEATER_NOT_LOADABLE);
  EXPECT_EQ(none, SDR_CONSOLE_REPEATER_NOT_LOADABLE);
  EXPECT_THAT(control.log(), IsEmpty());
}

TEST_F(BridgeTest, AMissingEntryPointGives127AndUnloads) {
  EXPECT_EQ(open(incompleteRepeater), SDR_CONSOLE_REPEATER_INCOMPLETE);

  // Nothing of the incomplete library is called, not even the ones that are present.
  EXPECT_THAT(control.log(), ElementsAre("load " + incompleteRepeater.string(),
                                         "unload " + incompleteRepeater.string()));
  // After being refused, the incomplete library is no longer mapped. A complete one then connects,
  // so the failure left no state behind.
  EXPECT_FALSE(loaded(incompleteRepeater));
  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
}

TEST_F(BridgeTest, ARefusedConnectionDisconnectsClearsCallbacksAndStaysLoaded) {
  // Makes the double's Connect refuse. The bridge then runs the same teardown that close does.
  control.setConnectResult(0);

  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_NOT_CONNECTED);

  std::vector<std::string> expected{"load " + repeater.string()};
  for (const std::string& call : connectSequence()) expected.push_back(call);
  for (const char* call : {"Disconnect()", "IQDataSetCallback(null)", "RadioSetCallback(null)"})
    expected.push_back(call);
  EXPECT_EQ(control.log(), expected);
  EXPECT_EQ(control.iqCallback(), nullptr);
  EXPECT_EQ(control.radioCallback(), nullptr);
  EXPECT_TRUE(loaded(repeater));

  // Not connected, so close does nothing; the next open connects without loading again.
  control.clearLog();
  closeSdrConsoleRepeater();
  EXPECT_THAT(control.log(), IsEmpty());
  // Connect succeeds again, and the log shows no load because the library stayed loaded after the
  // refusal.
  control.setConnectResult(1);
  EXPECT_EQ(open(repeater), SDR_CONSOLE_REPEATER_CONNECTED);
  EXPECT_EQ(control.log(), connectSequence());
}

TEST(BridgeExports, ExactlyTheTwoFunctions) {
  // UnorderedElementsAre fails on any extra symbol, so the bridge may export these two names and
  // nothing else.
  EXPECT_THAT(exportedSymbols(BRIDGE_PATH),
              testing::UnorderedElementsAre("openSdrConsoleRepeater", "closeSdrConsoleRepeater"));
}

}  // namespace
}  // namespace kestrune
