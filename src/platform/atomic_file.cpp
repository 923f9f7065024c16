#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kestrune {
namespace {

constexpr std::string_view newFileInfix = ".new-";
// The part of the name mkostemp fills in: six ASCII letters or digits.
constexpr std::string_view uniquePattern = "XXXXXX";
// New files a replacement creates before it gives up, each removed by a clean-up before it was
// locked: two at once take a very unlikely coincidence, several a process removing on purpose.
constexpr int newFileAttempts = 3;

std::error_code lastError() { return {errno, std::generic_category()}; }

bool isAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `name` is one a replacement of the file `targetName` gives its new file.
bool isNewFileName(std::string_view name, const std::string& targetName) {
  const std::size_t prefix = targetName.size() + newFileInfix.size();
  if (name.size() != prefix + uniquePattern.size()) return false;
  if (name.substr(0, targetName.size()) != targetName) return false;
  if (name.substr(targetName.size(), newFileInfix.size()) != newFileInfix) return false;
  const std::string_view unique = name.substr(prefix);
  return std::all_of(unique.begin(), unique.end(), isAsciiAlphanumeric);
}

// A replacement holds a lock on its new file until it is done with it; a file nobody holds was
// left by a process that ended before its rename.
void removeIfAbandoned(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(file.c_str());
  }
  ::close(fd);
}

void removeAbandonedNewFiles(const std::filesystem::path& target) {
  const std::string targetName = target.filename().string();
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code failed;
  for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    if (isNewFileName(entry->path().filename().string(), targetName)) {
      removeIfAbandoned(entry->path());
    }
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The new file, locked for as long as this replacement is writing it. A clean-up of another
// replacement may find it between its creation and the lock, take it for abandoned and remove it:
// then it is given up for another. Where the file system has no locks, no clean-up can take it
// either, and it goes on unlocked.
int createLockedNewFile(std::string& newFile, const FileReplacementCalls& calls) {
  const std::string pattern = newFile;
  for (int attempt = 1;; ++attempt) {
    newFile = pattern;
    const int fd =
        calls.create ? calls.create(newFile.data()) : ::mkostemp(newFile.data(), O_CLOEXEC);
    if (fd < 0) return fd;
    struct stat status {};
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0
                           ? errno == EWOULDBLOCK
                           : ::fstat(fd, &status) == 0 && status.st_nlink == 0;
    if (!taken) return fd;
    ::close(fd);
    if (attempt == newFileAttempts) {
      errno = EWOULDBLOCK;
      return -1;
    }
  }
}

// The written bytes and their mode on disk; the first failure's reason. The file stays open, so
// that it stays locked.
std::error_code fillNewFile(int fd, std::string_view bytes, mode_t mode) {
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) return lastError();
  return {};
}

// So that the rename itself survives a power cut; the replacement has happened either way.
void syncFolder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                      mode_t mode, const FileReplacementCalls& calls) {
  removeAbandonedNewFiles(target);
  std::string newFile = target.string();
  newFile += newFileInfix;
  newFile += uniquePattern;
  const int fd = createLockedNewFile(newFile, calls);
  if (fd < 0) return lastError();
  std::error_code failed = fillNewFile(fd, bytes, mode);
  if (!failed) {
    const int renamed = calls.rename ? calls.rename(newFile.c_str(), target.c_str())
                                     : ::rename(newFile.c_str(), target.c_str());
    if (renamed != 0) failed = lastError();
  }
  // Open, and so locked, until the rename is done or the file removed: a clean-up takes an
  // unlocked new file for abandoned. Closing can no longer fail the replacement: fsync has
  // reported every error that writing the bytes back gives, and a renamed file has replaced the
  // target.
  if (failed) ::unlink(newFile.c_str());
  ::close(fd);
  if (!failed) syncFolder(target);
  return failed;
}

}  // namespace kestrune
