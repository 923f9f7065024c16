// The program's bridge is looked for beside the executable at every start until it binds: a
// bridge put in place after a failed start is used by the next one, without a restart.
#include "capture_fixture.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace kestrune {
namespace {

// Removes the bridge put beside the test program, whatever happens.
struct BridgeCopy {
  std::filesystem::path path;
  ~BridgeCopy() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

class BridgeRetryTest : public CaptureTest {};

// The only case of this program: it changes what lies beside the program.
TEST_F(BridgeRetryTest, AFailedBridgeLoadIsTriedAgainAtTheNextStart) {
  const BridgeCopy bridge{std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                          "libKestruneSdrConsole.so"};
  std::filesystem::remove(bridge.path);

  std::string error;
  try {
    open();
  } catch (const std::runtime_error& failure) {
    error = failure.what();
  }
  EXPECT_EQ(error,
            "Could not load the Kestrune SDR Console bridge. Check that "
            "libKestruneSdrConsole.so is beside Kestrune.");
  EXPECT_THAT(control.log(), testing::IsEmpty());

  copyAs(BRIDGE_PATH, bridge.path.parent_path(), bridge.path.filename());
  const auto capture = open();
  EXPECT_THAT(control.log(), testing::Contains(testing::StartsWith("Connect(")));
}

}  // namespace
}  // namespace kestrune
