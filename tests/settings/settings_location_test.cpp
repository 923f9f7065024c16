#include "settings/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "toolkit_environment.h"

namespace {

// Sets or clears one environment variable for the life of the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(DataFolder, FollowsXdgDataHomeOrFallsBackToTheHomeFolder) {
  const EnvironmentVariable home("HOME", "/home/op");
  {
    const EnvironmentVariable data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(dataFolder(), std::filesystem::path("/srv/data/Kestrune"));
  }
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    const EnvironmentVariable data("XDG_DATA_HOME", unusable);
    EXPECT_EQ(dataFolder(), std::filesystem::path("/home/op/.local/share/Kestrune"))
        << (unusable ? unusable : "unset");
  }
}

TEST(SettingsLocation, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
  const auto base = freshFolder();
  std::filesystem::permissions(base, std::filesystem::perms(0755));
  const auto folder = base / "share" / "Kestrune";
  const auto config = openSettingsFile(folder);
  EXPECT_EQ(permissions(base), 0755u);
  EXPECT_EQ(permissions(base / "share"), 0700u);
  EXPECT_EQ(permissions(folder), 0700u);
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.ini"));
  EXPECT_TRUE(takeToolkitReports().empty());
}

TEST(SettingsLocation, TheFileIsWrittenForItsOwnerOnly) {
  const mode_t previousMask = umask(022);
  const auto folder = freshFolder();
  {
    const auto config = openSettingsFile(folder);
    writeAppSettings(*config, AppSettings());
    ASSERT_TRUE(config->Flush());
  }
  EXPECT_EQ(permissions(folder / "settings.ini"), 0600u);

  std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms(0644));
  {
    const auto config = openSettingsFile(folder);
    EXPECT_EQ(permissions(folder / "settings.ini"), 0600u);
    AppSettings settings;
    settings.network.password = "s3cret";
    writeAppSettings(*config, settings);
    ASSERT_TRUE(config->Flush());
  }
  EXPECT_EQ(permissions(folder / "settings.ini"), 0600u);
  umask(previousMask);
  EXPECT_TRUE(takeToolkitReports().empty());
}

}  // namespace
