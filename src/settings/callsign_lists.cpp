#include "settings/callsign_lists.h"

#include "app_info/catalogue_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "settings/callsign_rules.h"
#include "text/shown_error.h"

namespace kestrune {
namespace {

constexpr std::uintmax_t largestList = 16 * 1024 * 1024;
constexpr std::uintmax_t databaseRecordsStart = 5480;
constexpr char databaseSeparator = '\0';
constexpr char lineSeparator = '\n';
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t chunkBytes = 64 * 1024;
// The bytes normalizeCall trims from both ends of a record.
constexpr std::string_view trimmedBytes = " \t\r\n";

const char* const cannotOpen = N_("The selected callsign database could not be opened.");
const char* const tooLarge = N_("The callsign database is larger than 16 MB.");
const char* const noCalls = N_("The selected database contains no readable callsigns.");

// A failed size query stays a file-system error for callers; the operator reads it translated.
class SizeQueryFailure : public std::filesystem::filesystem_error, public ShownFailure {
 public:
  SizeQueryFailure(const std::filesystem::path& path, std::error_code code)
      : std::filesystem::filesystem_error("cannot read the size of the callsign list", path, code),
        // TRANSLATORS: %1$s is the callsign list's path, %2$s the system's reason.
        ShownFailure({{N_("Could not read the size of the callsign list %1$s (%2$s)."),
                       {VerbatimText{path.string()}, VerbatimText{code.message()}}}}) {}
};

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path)
      // Non-blocking so that opening a FIFO cannot wait for a writer.
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) throw std::runtime_error(cannotOpen);
  }
  ~ReadOnlyFile() { close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Only regular files are lists; a directory, FIFO or device is refused as unopenable.
  std::uintmax_t regularFileSize(const std::filesystem::path& path) const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
      throw SizeQueryFailure(path, std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(status.st_mode)) throw std::runtime_error(cannotOpen);
    return static_cast<std::uintmax_t>(status.st_size);
  }

  // Bytes read into `buffer`; 0 at the end of the file.
  std::size_t read(std::array<char, chunkBytes>& buffer) const {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) throw std::runtime_error(cannotOpen);
    }
  }

 private:
  int fd_;
};

bool databaseKind(const std::filesystem::path& path) {
  const auto extension = path.extension();
  return extension == ".dta" || extension == ".DTA";
}

// Splits the byte stream into records and keeps the plausible callsigns among them. A record
// keeps only what can still become a callsign, so a huge record costs no memory.
class RecordCollector {
 public:
  explicit RecordCollector(char separator) : separator_(separator) {}

  void add(std::string_view bytes) {
    for (;;) {
      const auto end = bytes.find(separator_);
      extendRecord(bytes.substr(0, end));
      if (end == std::string_view::npos) return;
      finishRecord();
      bytes.remove_prefix(end + 1);
    }
  }

  std::unordered_set<std::string> finish() {
    finishRecord();
    return std::move(calls_);
  }

 private:
  // Leading white space is trimmed anyway; once the text runs past the longest callsign the
  // record can never become one, and only trailing white space can follow a kept text.
  void extendRecord(std::string_view bytes) {
    if (hopeless_) return;
    if (pending_.empty())
      bytes.remove_prefix(std::min(bytes.find_first_not_of(trimmedBytes), bytes.size()));
    const std::size_t room = longestCall - pending_.size();
    pending_.append(bytes.substr(0, room));
    if (bytes.size() > room &&
        bytes.find_first_not_of(trimmedBytes, room) != std::string_view::npos) {
      hopeless_ = true;
    }
  }

  void finishRecord() {
    if (!hopeless_) {
      std::string call = normalizeCall(std::move(pending_));
      if (plausibleCall(call)) calls_.insert(std::move(call));
    }
    pending_.clear();
    hopeless_ = false;
  }

  char separator_;
  std::string pending_;
  bool hopeless_ = false;
  std::unordered_set<std::string> calls_;
};

}  // namespace

std::unordered_set<std::string> loadMasterCalls(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const ReadOnlyFile file(path);
  if (file.regularFileSize(path) > largestList) throw std::runtime_error(tooLarge);

  const bool database = databaseKind(path);
  RecordCollector records(database ? databaseSeparator : lineSeparator);
  std::uintmax_t skip = database ? databaseRecordsStart : 0;
  bool atStart = true;
  std::uintmax_t total = 0;
  std::array<char, chunkBytes> buffer{};
  // The file may have grown since its size was taken; the bytes actually read are capped too.
  for (std::size_t count; (count = file.read(buffer)) > 0;) {
    total += count;
    if (total > largestList) throw std::runtime_error(tooLarge);
    std::string_view bytes(buffer.data(), count);
    const auto skipped = std::min<std::uintmax_t>(skip, bytes.size());
    bytes.remove_prefix(skipped);
    skip -= skipped;
    if (!database && atStart && bytes.starts_with(byteOrderMark)) {
      bytes.remove_prefix(byteOrderMark.size());
    }
    atStart = false;
    records.add(bytes);
  }
  auto calls = records.finish();
  if (calls.empty()) throw std::runtime_error(noCalls);
  return calls;
}

}  // namespace kestrune
