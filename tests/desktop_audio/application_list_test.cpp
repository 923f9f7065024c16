#include "desktop_audio/application_list.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrune {
namespace {

constexpr pid_t self = 100;

PulseSinkInput stream(std::uint32_t index, std::string processId) {
  return {.index = index, .sink = index + 10, .processId = std::move(processId)};
}

TEST(PlayingProcesses, OneEntryPerProcessThatCanBeNamed) {
  const std::map<pid_t, std::string> executables{
      {7, "/usr/bin/radio"}, {8, "/opt/sdr/bin/Console"}, {self, "/usr/bin/kestrune"}};
  const ExecutableLookup lookup = [&](pid_t process) -> std::optional<std::string> {
    const auto found = executables.find(process);
    if (found == executables.end()) return std::nullopt;
    return found->second;
  };
  const std::vector<PulseSinkInput> inputs{
      stream(1, ""),              // no process id
      stream(2, "7"),             // the radio's first stream
      stream(3, "abc"),           // not a number
      stream(4, "7"),             // the radio's second stream
      stream(5, "100"),           // this program
      stream(6, "9"),             // a process whose executable cannot be read
      stream(7, "0"),             // no process
      stream(8, "8"),             // the console
      stream(9, "7x"),            // not a number either
      stream(10, "99999999999"),  // no process id can be this large
  };
  const auto processes = playingProcesses(inputs, self, lookup);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].processId, 7);
  EXPECT_EQ(processes[0].path, L"/usr/bin/radio");
  EXPECT_EQ(processes[0].sinkInput, 2u);
  EXPECT_EQ(processes[0].sink, 12u);
  EXPECT_EQ(processes[1].processId, 8);
  EXPECT_EQ(processes[1].sinkInput, 8u);
}

TEST(ApplicationEntries, OncePerPathSortedByFileNameThenPath) {
  const std::vector<PlayingProcess> processes{
      {.processId = 1, .path = L"/usr/bin/zebra"},
      {.processId = 2, .path = L"/opt/b/radio"},
      {.processId = 3, .path = L"/usr/bin/Zulu"},
      {.processId = 4, .path = L"/opt/a/radio"},
      {.processId = 5, .path = L"/opt/b/radio"},    // a second instance
      {.processId = 6, .path = L"/usr/bin/Radio"},  // another file: names are case-sensitive
      {.processId = 7, .path = L"noslash"},
      {.processId = 8, .path = L"/usr/bin/radio2"},
      {.processId = 9, .path = L"/usr/bin/\U0001F4FB"},  // above U+FFFF: a surrogate pair
      {.processId = 10, .path = L"/usr/bin/\uFB01le"},   // U+FB01 sorts after surrogates
  };
  const std::vector<PlaybackDevice> expected{
      {L"/usr/bin/Radio", L"Radio"},
      {L"/usr/bin/Zulu", L"Zulu"},
      {L"noslash", L"noslash"},
      {L"/opt/a/radio", L"radio"},
      {L"/opt/b/radio", L"radio"},
      {L"/usr/bin/radio2", L"radio2"},
      {L"/usr/bin/zebra", L"zebra"},
      {L"/usr/bin/\U0001F4FB", L"\U0001F4FB"},
      {L"/usr/bin/\uFB01le", L"\uFB01le"},
  };
  EXPECT_EQ(applicationEntries(processes), expected);
}

}  // namespace
}  // namespace kestrune
