/*
 * Tests how the settings file is located and opened. dataFolder follows XDG_DATA_HOME or falls
 * back to the home folder. openSettingsFile creates missing folders as 0700, keeps settings.ini at
 * 0600, and sets aside unread a file over largestSettingsFile bytes, leaving it on disk until a
 * flush replaces it. A settings.ini that is a symlink is read and written through its target. Most
 * tests work in a fresh folder and end by checking that takeToolkitReports is empty, so no toolkit
 * report goes unnoticed.
 */
#include "settings/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "toolkit_environment.h"

namespace kestrune {
namespace {

// Sets or clears one environment variable for the life of the object.
class EnvironmentVariable {
 public:
  // The old value is saved before the change so the destructor can put it back; a null value
  // unsets the variable instead.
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
  // Copies are deleted so that only one object restores the variable.
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> previous_;
};

// A failed stat is recorded as a test failure, and the zeroed status then yields 0. Masking with
// 07777 keeps the permission and special bits and drops the file type, so 0100600 becomes 0600.
mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A settings file of exactly `size` bytes: a pitch of 700, then a comment filling it up.
std::string settingsOfSize(std::uintmax_t size) {
  std::string text = "[Receiver]\nPitch=700\n;";
  // The header is 22 bytes. Resizing to size - 1 and appending a newline gives exactly size bytes;
  // for 1024 that is 1001 'x' characters plus the newline.
  text.resize(size - 1, 'x');
  return text + '\n';
}

TEST(DataFolder, FollowsXdgDataHomeOrFallsBackToTheHomeFolder) {
  const EnvironmentVariable home("HOME", "/home/op");
  {
    const EnvironmentVariable data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(dataFolder(), std::filesystem::path("/srv/data/Kestrune"));
  }
  // Unset, empty and relative values all count as unusable and fall back to HOME/.local/share.
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    const EnvironmentVariable data("XDG_DATA_HOME", unusable);
    EXPECT_EQ(dataFolder(), std::filesystem::path("/home/op/.local/share/Kestrune"))
        << (unusable ? unusable : "unset");
  }
}

TEST(SettingsLocation, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
  const auto base = freshFolder();
  // The base is set to 0755 explicitly so the test can tell an existing folder left alone from the
  // 0700 folders created beneath it.
  std::filesystem::permissions(base, std::filesystem::perms(0755));
  const auto folder = base / "share" / "Kestrune";
  const auto config = openSettingsFile(folder).config;
  EXPECT_EQ(permissions(base), 0755u);
  EXPECT_EQ(permissions(base / "share"), 0700u);
  EXPECT_EQ(permissions(folder), 0700u);
  // Opening alone creates the folders but not the file.
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.ini"));
  EXPECT_TRUE(takeToolkitReports().empty());
}

TEST(SettingsLocation, TheFileIsWrittenForItsOwnerOnly) {
  // Under umask 022 a new file would normally be 0644, so 0600 shows the mode is chosen by the
  // code.
  const mode_t previousMask = umask(022);
  const auto folder = freshFolder();
  {
    const auto config = openSettingsFile(folder).config;
    writeAppSettings(*config, AppSettings());
    ASSERT_TRUE(config->Flush());
  }
  EXPECT_EQ(permissions(folder / "settings.ini"), 0600u);

  // Widening the mode and reopening shows that opening narrows it back to 0600 before any write.
  std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms(0644));
  {
    const auto config = openSettingsFile(folder).config;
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

TEST(SettingsLocation, AFileLargerThanTheLimitIsSetAsideUnreadAndKeptUntilASave) {
  // The limit is inclusive: a file of exactly largestSettingsFile bytes is read, one byte more is
  // set aside. An unread file gives the default pitch of 600.
  const struct {
    std::uintmax_t size;
    bool read;
  } cases[] = {{1024, true},
               {largestSettingsFile - 1, true},
               {largestSettingsFile, true},
               {largestSettingsFile + 1, false},
               {16 * largestSettingsFile, false}};
  for (const auto& c : cases) {
    const auto folder = freshFolder();
    const std::string text = settingsOfSize(c.size);
    writeFileBytes(folder / "settings.ini", text);
    {
      const OpenedSettingsFile opened = openSettingsFile(folder);
      EXPECT_EQ(opened.setAside == nullptr, c.read) << c.size;
      EXPECT_EQ(readAppSettings(*opened.config).pitch, c.read ? 700 : 600) << c.size;
      // A change nobody saved: the toolkit would write it when the object goes.
      opened.config->Write("/Receiver/InputGainDb", 3);
    }
    // Even with an unsaved change dropped, a set-aside file must still hold its original bytes.
    if (!c.read) {
      EXPECT_EQ(fileBytes(folder / "settings.ini"), text) << c.size;
    }
  }
  EXPECT_TRUE(takeToolkitReports().empty());
}

TEST(SettingsLocation, ASaveReplacesASetAsideFileWithWhatWasWritten) {
  const mode_t previousMask = umask(022);
  const auto folder = freshFolder();
  writeFileBytes(folder / "settings.ini", settingsOfSize(largestSettingsFile + 1));
  AppSettings settings;
  settings.pitch = 650;
  settings.network.password = "s3cret";
  {
    const OpenedSettingsFile opened = openSettingsFile(folder);
    ASSERT_NE(opened.setAside, nullptr);
    writeAppSettings(*opened.config, settings);
    ASSERT_TRUE(opened.config->Flush());
  }
  // The umask is restored before checking, since the file mode was fixed at flush time.
  umask(previousMask);
  EXPECT_EQ(permissions(folder / "settings.ini"), 0600u);
  const OpenedSettingsFile reopened = openSettingsFile(folder);
  // The saved file is now within the limit, so reopening reads it.
  EXPECT_EQ(reopened.setAside, nullptr);
  EXPECT_EQ(readAppSettings(*reopened.config), settings);
  EXPECT_TRUE(takeToolkitReports().empty());
}

TEST(SettingsLocation, ASetAsideFileThatCannotBeReplacedIsReportedQuietly) {
  const auto folder = freshFolder();
  writeFileBytes(folder / "settings.ini", settingsOfSize(largestSettingsFile + 1));
  const OpenedSettingsFile opened = openSettingsFile(folder);
  ASSERT_NE(opened.setAside, nullptr);
  writeAppSettings(*opened.config, AppSettings());
  // Putting a directory where the file was makes the flush fail; the failure comes back as false
  // and produces no toolkit report.
  std::filesystem::remove(folder / "settings.ini");
  std::filesystem::create_directory(folder / "settings.ini");
  EXPECT_FALSE(opened.config->Flush());
  EXPECT_TRUE(takeToolkitReports().empty());
}

// A settings.ini that is a link (here a relative one) to a file elsewhere: that file is read and
// written, keeps the permissions its owner gave it, and the link stays a link.
TEST(SettingsLocation, ALinkedFileIsUsedThroughTheLinkAndKeepsItsPermissions) {
  const struct {
    std::string text;
    bool read;
  } cases[] = {{"[Receiver]\nPitch=700\n", true}, {settingsOfSize(largestSettingsFile + 1), false}};
  for (const auto& c : cases) {
    const auto folder = freshFolder();
    const auto target = freshFolder() / "kestrune.ini";
    const auto link = folder / "settings.ini";
    writeFileBytes(target, c.text);
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    // The link is relative to its own folder, so it resolves against the settings folder.
    std::filesystem::create_symlink(std::filesystem::relative(target, folder), link);
    {
      const OpenedSettingsFile opened = openSettingsFile(folder);
      EXPECT_EQ(permissions(target), 0640u) << c.read;
      EXPECT_EQ(opened.setAside == nullptr, c.read);
      EXPECT_EQ(readAppSettings(*opened.config).pitch, c.read ? 700 : 600);
    }
    // Opening and closing without writing leaves the target's bytes unchanged, including the
    // oversized case.
    EXPECT_EQ(fileBytes(target), c.text) << c.read;

    AppSettings settings;
    settings.pitch = 650;
    {
      const auto config = openSettingsFile(folder).config;
      writeAppSettings(*config, settings);
      ASSERT_TRUE(config->Flush());
    }
    // A save goes through the link to the target rather than replacing the link with a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.read;
    EXPECT_EQ(permissions(target), 0640u) << c.read;
    EXPECT_EQ(readAppSettings(*openSettingsFile(folder).config), settings) << c.read;
  }
  EXPECT_TRUE(takeToolkitReports().empty());
}

}  // namespace
}  // namespace kestrune
