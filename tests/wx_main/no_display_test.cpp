// Started without an X display, the program says so in one line and ends with a failure status,
// without a crash and without touching the data folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrune {
namespace {

TEST(ProgramStart, WithoutADisplayOneLineOnStandardErrorAndAFailureStatus) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kestrune-no-display-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path errors = folder / "stderr.txt";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + folder.string() +
                              " XDG_DATA_HOME=" + folder.string() +
                              " '" KESTRUNE_PROGRAM "' > /dev/null 2> '" + errors.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  const std::string message = text.str();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find("DISPLAY"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(folder / "Kestrune" / "settings.ini"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrune
