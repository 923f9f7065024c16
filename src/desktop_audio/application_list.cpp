#include "desktop_audio/application_list.h"

#include "text/utf8_wide.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

constexpr char32_t firstSupplementary = 0x10000;
constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr char16_t highSurrogateBase = 0xD800;
constexpr char16_t lowSurrogateBase = 0xDC00;
constexpr int surrogateBits = 10;
constexpr char32_t surrogateMask = 0x3FF;

std::optional<pid_t> processIdFrom(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value <= 0 ||
      value > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(value);
}

std::u16string utf16Units(const std::wstring& text) {
  std::u16string units;
  units.reserve(text.size());
  for (const wchar_t c : text) {
    const auto value = static_cast<char32_t>(c);
    if (value >= firstSupplementary && value <= lastCodePoint) {
      const char32_t offset = value - firstSupplementary;
      units.push_back(static_cast<char16_t>(highSurrogateBase + (offset >> surrogateBits)));
      units.push_back(static_cast<char16_t>(lowSurrogateBase + (offset & surrogateMask)));
    } else {
      units.push_back(static_cast<char16_t>(value));
    }
  }
  return units;
}

std::wstring fileName(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<PlayingProcess> playingProcesses(const std::vector<PulseSinkInput>& inputs, pid_t self,
                                             const ExecutableLookup& executable) {
  std::vector<PlayingProcess> processes;
  for (const PulseSinkInput& input : inputs) {
    const std::optional<pid_t> processId = processIdFrom(input.processId);
    if (!processId || *processId == self) continue;
    const bool taken =
        std::any_of(processes.begin(), processes.end(),
                    [&](const PlayingProcess& p) { return p.processId == *processId; });
    if (taken) continue;
    const std::optional<std::string> path = executable(*processId);
    if (!path) continue;
    processes.push_back(PlayingProcess{.processId = *processId,
                                       .path = kestrune::wideFromUtf8(*path),
                                       .sinkInput = input.index,
                                       .sink = input.sink});
  }
  return processes;
}

std::vector<PlaybackDevice> applicationEntries(const std::vector<PlayingProcess>& processes) {
  std::vector<PlaybackDevice> entries;
  for (const PlayingProcess& process : processes) {
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const PlaybackDevice& e) {
      return e.endpoint == process.path;
    });
    if (!listed)
      entries.push_back({.endpoint = process.path, .displayName = fileName(process.path)});
  }
  std::sort(entries.begin(), entries.end(), [](const PlaybackDevice& a, const PlaybackDevice& b) {
    if (a.displayName != b.displayName)
      return utf16Units(a.displayName) < utf16Units(b.displayName);
    return utf16Units(a.endpoint) < utf16Units(b.endpoint);
  });
  return entries;
}
