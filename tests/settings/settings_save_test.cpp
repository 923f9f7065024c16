// Saving settings.ini when the system fails it half-way: the file holds the old text or the new
// one, and nothing holding settings is left behind for others to read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "text/shown_error.h"
#include "toolkit_environment.h"

namespace kestrune {
namespace {

constexpr const char* oldText = "[Receiver]\nPitch=700\n";

// Every entry of a folder: its name and its permission bits (0 for one that cannot be read).
std::map<std::string, mode_t> listing(const std::filesystem::path& folder) {
  std::map<std::string, mode_t> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat status {};
    const bool known = lstat(entry.path().c_str(), &status) == 0;
    entries[entry.path().filename().string()] = known ? status.st_mode & 07777 : 0;
  }
  return entries;
}

// A file's bytes; a folder in its place reads as a word.
std::string textOf(const std::filesystem::path& file) {
  return std::filesystem::is_directory(file) ? "(folder)" : fileBytes(file);
}

std::string listingText(const std::map<std::string, mode_t>& entries) {
  std::string text;
  for (const auto& [name, mode] : entries) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    text += name + " " + octal + "\n";
  }
  return text;
}

// Settings with a password: what must never be readable by others.
AppSettings secretSettings() {
  AppSettings settings;
  settings.pitch = 650;
  settings.network.password = "s3cret";
  return settings;
}

// The failure's text, empty when the save went through.
std::string saveFailure(SettingsFileObject& config) {
  try {
    saveSettingsFile(config, "Could not save settings.");
  } catch (const ShownError& error) {
    return error.what();
  }
  return {};
}

std::string expectedFailure(const std::filesystem::path& file, std::errc reason) {
  return "Could not save settings.\nCould not write the settings file " + file.string() + " (" +
         std::make_error_code(reason).message() + ").";
}

int failWith(int error) {
  errno = error;
  return -1;
}

// Keeps the written new file under a name of its own and reports the rename as never done: what
// a process killed between its write and its rename leaves behind.
int stopBeforeRename(const char* from, const char*) {
  std::string kept = from;
  kept.replace(kept.size() - 6, 6, "Killed");
  if (::rename(from, kept.c_str()) != 0) return -1;
  return failWith(EINTR);
}

struct SaveFault {
  std::string label;
  std::function<void(const std::filesystem::path& folder)> prepare;  // after the file is read
  FileReplacementCalls calls;
  std::errc reason;
  std::string leftover;  // the crash's file, which the next save removes
};

TEST(SettingsSave, AFailedSaveKeepsTheOldFileAndLeavesNothingForOthers) {
  const mode_t previousMask = umask(022);
  const SaveFault faults[] = {
      {"the rename fails",
       nullptr,
       {nullptr, [](const char*, const char*) { return failWith(EXDEV); }},
       std::errc::cross_device_link,
       ""},
      {"the process stops between the write and the rename",
       nullptr,
       {nullptr, stopBeforeRename},
       std::errc::interrupted,
       "settings.ini.new-Killed"},
      {"the folder is read-only",
       nullptr,
       {[](char*) { return failWith(EROFS); }, nullptr},
       std::errc::read_only_file_system,
       ""},
      {"settings.ini is a directory",
       [](const std::filesystem::path& folder) {
         std::filesystem::remove(folder / "settings.ini");
         std::filesystem::create_directory(folder / "settings.ini");
         std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms(0700));
       },
       {},
       std::errc::is_a_directory,
       ""},
  };
  for (const SaveFault& fault : faults) {
    SCOPED_TRACE(fault.label);
    const auto folder = freshFolder();
    const auto file = folder / "settings.ini";
    writeFileBytes(file, oldText);
    auto config = openSettingsFile(folder, fault.calls).config;
    if (fault.prepare) fault.prepare(folder);
    const auto before = listing(folder);
    const std::string kept = textOf(file);

    writeAppSettings(*config, secretSettings());
    EXPECT_EQ(saveFailure(*config), expectedFailure(file, fault.reason));
    config.reset();
    EXPECT_EQ(textOf(file), kept) << "settings.ini holds the old text";
    auto after = listing(folder);
    if (!fault.leftover.empty()) {
      ASSERT_EQ(after.count(fault.leftover), 1u) << listingText(after);
      EXPECT_EQ(after[fault.leftover], 0600u) << "the crash's file is its owner's alone";
      EXPECT_EQ(readAppSettings(*openSettingsFile(folder).config).pitch, 700)
          << "the old file is read, not the crash's";
      after.erase(fault.leftover);
    }
    EXPECT_EQ(listingText(after), listingText(before));

    if (std::filesystem::is_directory(file)) std::filesystem::remove(file);
    {
      const auto next = openSettingsFile(folder).config;
      writeAppSettings(*next, secretSettings());
      EXPECT_EQ(saveFailure(*next), "");
    }
    EXPECT_EQ(readAppSettings(*openSettingsFile(folder).config), secretSettings());
    EXPECT_EQ(listingText(listing(folder)), "settings.ini 0600\n")
        << "the next save removes what the crash left";
  }
  umask(previousMask);
  EXPECT_TRUE(takeToolkitReports().empty());
}

// Only a replacement's own abandoned files go: the exact name, a regular file of the user's, and
// not one that a replacement is still writing.
TEST(SettingsSave, TheNextSaveRemovesOnlyAbandonedFilesOfItsOwnNamePattern) {
  const auto folder = freshFolder();
  const std::string removed[] = {"settings.ini.new-Ab12Cd", "settings.ini.new-zzzzzz"};
  const std::string kept[] = {"settings.ini.backup",      "settings.ini.new-Ab12C",
                              "settings.ini.new-Ab12Cd7", "settings.ini.new-Ab-2Cd",
                              "other.ini.new-Ab12Cd",     "settings.ini.new-Inuse1"};
  for (const std::string& name : removed) writeFileBytes(folder / name, "Password=s3cret\n");
  for (const std::string& name : kept) writeFileBytes(folder / name, "mine\n");
  std::filesystem::create_directory(folder / "settings.ini.new-Folder");
  std::filesystem::create_symlink(folder / "settings.ini.backup",
                                  folder / "settings.ini.new-Linked");
  // A replacement of another process, still writing.
  const int busy = open((folder / "settings.ini.new-Inuse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);

  {
    const auto config = openSettingsFile(folder).config;
    writeAppSettings(*config, AppSettings());
    EXPECT_EQ(saveFailure(*config), "");
  }
  close(busy);
  for (const std::string& name : removed)
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(fileBytes(folder / name), "mine\n") << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "settings.ini.new-Folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "settings.ini.new-Linked"));
  EXPECT_TRUE(takeToolkitReports().empty());
}

// The settings are written when they are saved and at no other time: not when the object goes with
// changes nobody saved, nor after a save failed.
TEST(SettingsSave, NothingIsWrittenWhenTheObjectGoes) {
  const struct {
    std::string label;
    bool failedSave;
  } cases[] = {{"unsaved changes", false}, {"after a failed save", true}};
  for (const auto& c : cases) {
    const auto folder = freshFolder();
    writeFileBytes(folder / "settings.ini", oldText);
    std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms(0600));
    const auto before = listing(folder);
    {
      const FileReplacementCalls failing{nullptr,
                                         [](const char*, const char*) { return failWith(EIO); }};
      const auto config = openSettingsFile(folder, failing).config;
      writeAppSettings(*config, secretSettings());
      if (c.failedSave) {
        EXPECT_FALSE(config->Flush()) << c.label;
      }
    }
    EXPECT_EQ(fileBytes(folder / "settings.ini"), oldText) << c.label;
    EXPECT_EQ(listingText(listing(folder)), listingText(before)) << c.label;
  }
  EXPECT_TRUE(takeToolkitReports().empty());
}

// What a folder holds, one entry a line with what lies inside: a file's mode and size, a link's
// text, a FIFO's or device's mode, a folder's mode and then its entries.
std::string contents(const std::filesystem::path& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status {};
    EXPECT_EQ(lstat(entry.path().c_str(), &status), 0) << entry.path();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    text += entry.path().lexically_relative(folder).string() + " ";
    if (S_ISLNK(status.st_mode)) {
      text += "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(status.st_mode)) {
      text += std::string("file ") + mode + " of " + std::to_string(status.st_size) + " bytes";
    } else if (S_ISDIR(status.st_mode)) {
      text += std::string("folder ") + mode;
    } else if (S_ISFIFO(status.st_mode)) {
      text += std::string("FIFO ") + mode;
    } else {
      text += std::string("device ") + mode;
    }
    text += "\n";
  }
  return text;
}

// settings.ini in `folder` linked to what lies in `elsewhere`, another folder.
struct LinkPlaces {
  std::filesystem::path folder;
  std::filesystem::path elsewhere;
  std::filesystem::path link() const { return folder / "settings.ini"; }
};

struct LinkedSave {
  std::string label;
  // Makes the link and what it points to; returns the end of its chain of links.
  std::function<std::filesystem::path(const LinkPlaces&)> make;
  // Changes the link after the file was read; null to leave it.
  std::function<void(const LinkPlaces&)> change;
  std::string reason;  // empty when the save writes the file at the end of the chain
};

std::filesystem::path makeLinkedFile(const LinkPlaces& places) {
  writeFileBytes(places.elsewhere / "kestrune.ini", oldText);
  std::filesystem::permissions(places.elsewhere / "kestrune.ini", std::filesystem::perms(0640));
  std::filesystem::create_symlink(places.elsewhere / "kestrune.ini", places.link());
  return places.elsewhere / "kestrune.ini";
}

std::filesystem::path makeLinkedFifo(const LinkPlaces& places) {
  EXPECT_EQ(mkfifo((places.elsewhere / "pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink(places.elsewhere / "pipe", places.link());
  return places.elsewhere / "pipe";
}

std::string reasonText(std::errc reason) { return std::make_error_code(reason).message(); }

// Only a regular file at the end of the links is written, as the links stand when saving. Anything
// else stays as it was, links and all, and the failure names it and says why.
TEST(SettingsSave, ASaveThroughALinkWritesOnlyARegularFile) {
  std::vector<LinkedSave> saves = {
      {"a regular file", makeLinkedFile, nullptr, ""},
      {"a regular file behind a chain of links, the first relative",
       [](const LinkPlaces& places) {
         makeLinkedFile(places);
         std::filesystem::rename(places.link(), places.elsewhere / "hop");
         std::filesystem::create_symlink(
             std::filesystem::relative(places.elsewhere / "hop", places.folder), places.link());
         return places.elsewhere / "kestrune.ini";
       },
       nullptr, ""},
      {"a file that appears after reading, as a folder does when it is mounted",
       [](const LinkPlaces& places) {
         std::filesystem::create_symlink(places.elsewhere / "kestrune.ini", places.link());
         return places.elsewhere / "kestrune.ini";
       },
       [](const LinkPlaces& places) {
         writeFileBytes(places.elsewhere / "kestrune.ini", oldText);
         std::filesystem::permissions(places.elsewhere / "kestrune.ini",
                                      std::filesystem::perms(0640));
       },
       ""},
      {"a FIFO", makeLinkedFifo, nullptr, "Not a regular file"},
      {"a FIFO behind a chain of links",
       [](const LinkPlaces& places) {
         makeLinkedFifo(places);
         std::filesystem::rename(places.link(), places.elsewhere / "hop");
         std::filesystem::create_symlink(places.elsewhere / "hop", places.link());
         return places.elsewhere / "pipe";
       },
       nullptr, "Not a regular file"},
      {"a FIFO in place of the file read",
       [](const LinkPlaces& places) {
         makeLinkedFile(places);
         return places.elsewhere / "pipe";
       },
       [](const LinkPlaces& places) {
         std::filesystem::remove(places.link());
         makeLinkedFifo(places);
       },
       "Not a regular file"},
      {"a folder with files",
       [](const LinkPlaces& places) {
         std::filesystem::create_directory(places.elsewhere / "folder");
         writeFileBytes(places.elsewhere / "folder" / "notes.txt", "mine\n");
         std::filesystem::create_symlink(places.elsewhere / "folder", places.link());
         return places.elsewhere / "folder";
       },
       nullptr, reasonText(std::errc::is_a_directory)},
      {"nothing",
       [](const LinkPlaces& places) {
         std::filesystem::create_symlink(places.elsewhere / "unmounted" / "kestrune.ini",
                                         places.link());
         return places.elsewhere / "unmounted" / "kestrune.ini";
       },
       nullptr, reasonText(std::errc::no_such_file_or_directory)},
      {"itself",
       [](const LinkPlaces& places) {
         std::filesystem::create_symlink("settings.ini", places.link());
         return places.link();
       },
       nullptr, reasonText(std::errc::too_many_symbolic_link_levels)},
  };
  // Only the superuser makes device nodes: this one is the null device's twin, harmless to write.
  if (geteuid() == 0) {
    saves.push_back(
        {"a device",
         [](const LinkPlaces& places) {
           EXPECT_EQ(mknod((places.elsewhere / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
           std::filesystem::create_symlink(places.elsewhere / "null", places.link());
           return places.elsewhere / "null";
         },
         nullptr, "Not a regular file"});
  }
  for (const LinkedSave& save : saves) {
    SCOPED_TRACE(save.label);
    const LinkPlaces places{std::filesystem::canonical(freshFolder()),
                            std::filesystem::canonical(freshFolder())};
    const std::filesystem::path end = save.make(places);
    auto config = openSettingsFile(places.folder).config;
    if (save.change) save.change(places);
    const std::string folderBefore = contents(places.folder);
    const std::string elsewhereBefore = contents(places.elsewhere);

    writeAppSettings(*config, secretSettings());
    const std::string failure = saveFailure(*config);
    config.reset();
    EXPECT_EQ(contents(places.folder), folderBefore) << "the link stays as it was";
    if (save.reason.empty()) {
      EXPECT_EQ(failure, "");
      struct stat status {};
      ASSERT_EQ(lstat(end.c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_mode & 07777, 0640u) << "the file keeps its mode";
      EXPECT_EQ(readAppSettings(*openSettingsFile(places.folder).config), secretSettings());
      writeFileBytes(end, oldText);
    } else {
      EXPECT_EQ(failure, "Could not save settings.\nCould not write the settings file " +
                             end.string() + " (" + save.reason + ").");
    }
    EXPECT_EQ(contents(places.elsewhere), elsewhereBefore)
        << "what the link points to is written or left alone, and no new file is left";
  }
  EXPECT_TRUE(takeToolkitReports().empty());
}

// Another running copy saving at the same moment: its clean-up of abandoned new files must not
// take this save's new file for one, wherever between its creation and its rename it is.
TEST(SettingsSave, AnotherCopySavingMeanwhileLeavesTheSaveInProgressAlone) {
  struct Meanwhile {
    std::string label;
    std::function<FileReplacementCalls(std::function<void()> otherCopySaves)> calls;
  };
  const Meanwhile moments[] = {
      {"between the creation and the lock",
       [](std::function<void()> otherCopySaves) {
         return FileReplacementCalls{[otherCopySaves](char* pattern) {
                                       const int fd = mkostemp(pattern, O_CLOEXEC);
                                       otherCopySaves();
                                       return fd;
                                     },
                                     nullptr};
       }},
      {"between the write and the rename",
       [](std::function<void()> otherCopySaves) {
         return FileReplacementCalls{nullptr, [otherCopySaves](const char* from, const char* to) {
                                       otherCopySaves();
                                       return ::rename(from, to);
                                     }};
       }},
  };
  for (const Meanwhile& moment : moments) {
    SCOPED_TRACE(moment.label);
    const auto folder = freshFolder();
    bool othersSaved = false;
    const auto otherCopySaves = [&folder, &othersSaved] {
      if (othersSaved) return;
      othersSaved = true;
      const auto other = openSettingsFile(folder).config;
      writeAppSettings(*other, AppSettings());
      EXPECT_EQ(saveFailure(*other), "");
    };
    {
      const auto config = openSettingsFile(folder, moment.calls(otherCopySaves)).config;
      writeAppSettings(*config, secretSettings());
      EXPECT_EQ(saveFailure(*config), "");
    }
    EXPECT_TRUE(othersSaved);
    EXPECT_EQ(readAppSettings(*openSettingsFile(folder).config), secretSettings())
        << "the later save holds";
    EXPECT_EQ(listingText(listing(folder)), "settings.ini 0600\n");
  }
  EXPECT_TRUE(takeToolkitReports().empty());
}

}  // namespace
}  // namespace kestrune
