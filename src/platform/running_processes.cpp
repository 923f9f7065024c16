/*
 * Lists processes by scanning /proc. It collects the entries whose names parse as positive ids,
 * sorts them by numeric id, and then reads each process's comm name and exe link. A process whose
 * comm cannot be read is taken as gone and skipped, while an unreadable exe link leaves the image
 * empty.
 */
#include "platform/running_processes.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "text/integer_text.h"

namespace kestrune {
namespace {

const std::filesystem::path processFolder = "/proc";

// Process ids are the all-digit entries of /proc.
bool parseProcessId(const std::string& text, long& id) {
  const std::optional<std::int64_t> value = parseWrittenInteger(text);
  // Only values from 1 up to the largest long count as process ids, so non-numeric entries such as
  // "self" are skipped.
  if (!value || *value <= 0 || *value > std::numeric_limits<long>::max()) return false;
  id = static_cast<long>(*value);
  return true;
}

}  // namespace

std::vector<RunningProcess> runningProcesses() {
  std::vector<std::pair<long, std::filesystem::path>> folders;
  std::error_code error;
  // The first iteration error ends the scan, keeping whatever entries were collected before it.
  for (std::filesystem::directory_iterator entry(processFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    long id = 0;
    if (parseProcessId(entry->path().filename().string(), id))
      folders.emplace_back(id, entry->path());
  }
  // Sorts by numeric id, so 9 comes before 10 whatever order the directory listing gives.
  std::sort(folders.begin(), folders.end());

  std::vector<RunningProcess> processes;
  for (const auto& [id, folder] : folders) {
    std::ifstream comm(folder / "comm");
    RunningProcess process;
    if (!std::getline(comm, process.name)) continue;
    std::error_code unreadable;
    process.image = std::filesystem::read_symlink(folder / "exe", unreadable);
    // read_symlink may leave a value when it fails, so the image is cleared explicitly.
    if (unreadable) process.image.clear();
    processes.push_back(std::move(process));
  }
  return processes;
}

}  // namespace kestrune
