// Finding SDRRepeater.dll (a configured path, or beside a running SDR Console) and binding the
// bridge library at run time.
#include "capture_fixture.h"
#include "running_sdr_console.h"
#include "sdr_console/repeater_bridge.h"
#include "temporary_folder.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <fstream>
#include <stdexcept>

namespace kestrune {
namespace {

constexpr char notFoundText[] =
    "Could not find SDRRepeater.dll. Start SDR Console and use Auto-detect on the Radio tab, or "
    "select the DLL manually.";

// RTLD_NOLOAD only finds a library that is already mapped. The dlclose undoes the reference the
// probe took.
bool loaded(const std::filesystem::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

struct ConfiguredPath {
  const char* label;
  std::string path;
  // Whether open should succeed for this path.
  bool accepted;
};

class RepeaterSearchTest : public CaptureTest {};

// One case runs SDR Console processes: the automatic search sees every process on the machine, so
// two cases doing so side by side would see each other's.
TEST_F(RepeaterSearchTest, AConfiguredPathAloneDecidesWhileSdrConsoleRunsElsewhere) {
  TemporaryFolder folder;
  // Nothing is found before the processes start, so the result below comes from these four alone.
  ASSERT_EQ(detectSdrConsoleRepeater(), L"");
  // Started in this order, so their process ids ascend.
  const RunningSdrConsole otherProgram(folder.path() / "other", "SDR Console", RepeaterBeside::Yes);
  const RunningSdrConsole withoutRepeater(folder.path() / "first", "SDR Console.exe",
                                          RepeaterBeside::No);
  const RunningSdrConsole running(folder.path() / "running", "sdr console.EXE",
                                  RepeaterBeside::Yes);
  const RunningSdrConsole later(folder.path() / "later", "SDR Console.exe", RepeaterBeside::Yes);

  // The first SDR Console, in process order, whose folder holds the library; another program's
  // folder does not count.
  EXPECT_EQ(detectSdrConsoleRepeater(), widen(running.repeater().string()));

  const std::filesystem::path elsewhere = folder.path() / "elsewhere";
  const auto configured = copyAs(REPEATER_DOUBLE_PATH, elsewhere, "SDRRepeater.dll");
  const auto otherCase = copyAs(REPEATER_DOUBLE_PATH, elsewhere / "case", "sdrrepeater.DLL");
  const auto otherName = copyAs(REPEATER_DOUBLE_PATH, elsewhere / "name", "Repeater.dll");
  // A directory and a FIFO that carry the right file name, for the cases that must be refused.
  std::filesystem::create_directories(elsewhere / "folder" / "SDRRepeater.dll");
  std::filesystem::create_directories(elsewhere / "fifo");
  ASSERT_EQ(mkfifo((elsewhere / "fifo" / "SDRRepeater.dll").c_str(), 0600), 0);

  // Only an existing regular file, given as an absolute path and named SDRRepeater.dll in any
  // letter case, is accepted. A refused path gives notFoundText and no load, even though an SDR
  // Console with a library is running.
  const std::vector<ConfiguredPath> cases{
      {"absolute", configured.string(), true},
      {"name in other letter case", otherCase.string(), true},
      {"relative to the working folder", "elsewhere/SDRRepeater.dll", false},
      {"other file name", otherName.string(), false},
      {"directory", (elsewhere / "folder" / "SDRRepeater.dll").string(), false},
      {"FIFO", (elsewhere / "fifo" / "SDRRepeater.dll").string(), false},
      {"missing", (elsewhere / "missing" / "SDRRepeater.dll").string(), false},
  };
  const std::filesystem::path previousFolder = std::filesystem::current_path();
  // A relative path would now name a real copy, so refusing it shows that relative paths
  // themselves are rejected.
  std::filesystem::current_path(folder.path());
  for (const ConfiguredPath& path : cases) {
    SCOPED_TRACE(path.label);
    // Reset for each case, so each log holds only that case's calls.
    control.reset();
    settings.dllPath = widen(path.path);
    std::string error;
    try {
      open().reset();
    } catch (const std::runtime_error& failure) {
      error = failure.what();
    }
    if (path.accepted) {
      EXPECT_EQ(error, "");
      EXPECT_THAT(control.log(), testing::Contains("load " + path.path));
      EXPECT_THAT(control.log(), testing::Contains(testing::StartsWith("Connect(")));
    } else {
      EXPECT_EQ(error, notFoundText);
      EXPECT_THAT(control.log(), testing::IsEmpty());
    }
  }
  std::filesystem::current_path(previousFolder);
}

class BridgeBindingTest : public testing::Test {
 protected:
  TemporaryFolder folder;
  const std::filesystem::path bridgePath = folder.path() / "libKestruneSdrConsole.so";
  RepeaterBridge api;
};

TEST_F(BridgeBindingTest, AMissingOrIncompleteBridgeIsTriedAgainUntilItBinds) {
  bindRepeaterBridge(api, bridgePath);
  EXPECT_FALSE(api.bound());

  copyAs(BROKEN_BRIDGE_PATH, folder.path(), bridgePath.filename());
  bindRepeaterBridge(api, bridgePath);
  EXPECT_FALSE(api.bound());
  EXPECT_EQ(api.open, nullptr);
  // A bridge that loads but cannot be bound is unloaded again, and its open stays null.
  EXPECT_FALSE(loaded(bridgePath));

  copyAs(BRIDGE_PATH, folder.path(), bridgePath.filename());
  bindRepeaterBridge(api, bridgePath);
  EXPECT_TRUE(api.bound());
  EXPECT_TRUE(loaded(bridgePath));
}

TEST_F(BridgeBindingTest, OnlyAnAbsolutePathIsBound) {
  copyAs(BRIDGE_PATH, folder.path(), bridgePath.filename());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());

  // Refused even though the file is in the working folder.
  bindRepeaterBridge(api, bridgePath.filename());
  std::filesystem::current_path(previous);

  EXPECT_FALSE(api.bound());
}

TEST_F(BridgeBindingTest, ABoundBridgeStaysAsItIs) {
  copyAs(BRIDGE_PATH, folder.path(), bridgePath.filename());
  bindRepeaterBridge(api, bridgePath);
  const RepeaterBridge first = api;

  // Once bound, binding again with another path keeps the first function pointers.
  bindRepeaterBridge(api, folder.path() / "other" / "libKestruneSdrConsole.so");

  EXPECT_EQ(api.open, first.open);
  EXPECT_EQ(api.close, first.close);
}

TEST(ProgramBridge, IsTheLibraryBesideTheExecutable) {
  const std::filesystem::path beside =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libKestruneSdrConsole.so";

  // The program's bridge is bound from the folder of /proc/self/exe.
  EXPECT_TRUE(repeater().bound());
  EXPECT_TRUE(loaded(beside));
}

}  // namespace
}  // namespace kestrune
