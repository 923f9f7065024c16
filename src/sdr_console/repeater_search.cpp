#include "sdr_console/repeater_search.h"

#include "platform/running_processes.h"
#include "sdr_console/wide_path.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace kestrune {
namespace {

constexpr std::string_view repeaterFileName = "SDRRepeater.dll";
constexpr std::string_view sdrConsoleImageName = "SDR Console.exe";

char foldAsciiCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The fixed names are ASCII, so folding ASCII letters is all the case-insensitive match needs.
bool matchesName(std::string_view name, std::string_view fixedName) {
  return std::ranges::equal(name, fixedName, {}, foldAsciiCase, foldAsciiCase);
}

// A regular file (after following links): a directory, FIFO or device is never loaded.
bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool acceptableRepeater(const std::filesystem::path& path) {
  return path.is_absolute() && matchesName(path.filename().native(), repeaterFileName) &&
         isFile(path);
}

// SDRRepeater.dll beside the first running SDR Console whose folder holds one.
std::filesystem::path repeaterBesideRunningSdrConsole() {
  for (const RunningProcess& process : runningProcesses()) {
    if (!matchesName(process.name, sdrConsoleImageName) || !process.image.is_absolute() ||
        !matchesName(process.image.filename().native(), sdrConsoleImageName))
      continue;
    const std::filesystem::path candidate =
        process.image.parent_path() / std::string(repeaterFileName);
    if (isFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

std::filesystem::path findRepeater(const SdrConsoleSettings& settings) {
  if (!settings.dllPath.empty()) {
    std::filesystem::path configured = pathFromWide(settings.dllPath);
    return acceptableRepeater(configured) ? configured : std::filesystem::path();
  }
  // SDR Console's registered installation and its Program Files folder have no counterpart
  // here; a running SDR Console is the only place to look.
  return repeaterBesideRunningSdrConsole();
}

}  // namespace kestrune
