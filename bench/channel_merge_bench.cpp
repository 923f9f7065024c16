// Cost of one channel merge of the main window at the decoder limit: 128 decoding channels with
// a full text and several calls each, a Super Check Partial sized known-calls set, spots to the
// telnet server and to TCI, and the Callsigns rows of a busy band. Build in Release.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "cpu_clock.h"
#include "main_logic/channel_merge.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kestrune;

constexpr int channelCount = 128;
constexpr int callsPerChannel = 6;
constexpr std::size_t textLength = 500;  // the decoder's longest character list
// Only even n go into the known set (see below), so it holds 20000 calls, the count the report
// prints.
constexpr int knownCallCount = 40000;
constexpr int timedMerges = 2000;
constexpr int mergeIntervalMs = 75;

// "K", the last decimal digit of n, then three letters from n's base-26 digits, lowest first: n =
// 27 gives "K7BBA".
std::wstring callName(int n) {
  std::wstring call = L"K";
  call += static_cast<wchar_t>(L'0' + n % 10);
  for (int i = 0; i < 3; ++i, n /= 26) call += static_cast<wchar_t>(L'A' + n % 26);
  return call;
}

// Truncates each wide character to a char; the calls built here are plain ASCII.
std::string narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// Counts the spots sent to it and ignores their contents.
class CountingSink final : public SpotSink {
 public:
  void spot(const std::string&, RadioHz, int, int, bool, bool) override { ++count; }
  std::uint64_t count = 0;
};

// The receiver's list: every channel's calls advance a little with each merge, as on the air.
std::vector<Channel> channelList(int round) {
  std::vector<Channel> list;
  list.reserve(channelCount);
  for (int c = 0; c < channelCount; ++c) {
    Channel channel;
    channel.id = static_cast<std::uint64_t>(c + 1);
    // Channels sit 1400 Hz apart, from -90000 Hz for channel 0 to 87800 Hz for channel 127.
    channel.frequency = -90000 + c * 1400;
    channel.wpm = 25;
    channel.snr = 15;
    channel.state = KL_STATE_DECODING;
    channel.text.assign(textLength, L'E');
    for (int k = 0; k < callsPerChannel; ++k) {
      // A call's position moves on every 8 merges and its count every 16, so most merges see the
      // same calls and only some see them change.
      const std::uint64_t position = static_cast<std::uint64_t>(round / 8 + k) * 256;
      channel.decodedCalls.push_back({.call = callName(c * callsPerChannel + k),
                                      .count = 1 + (k + round / 16) % 3,
                                      .cq = k % 2 == 0,
                                      .de = k % 3 == 0,
                                      .lastPosition = position});
      channel.spans.push_back({static_cast<std::int64_t>(k * 20), 4});
    }
    list.push_back(std::move(channel));
  }
  return list;
}

}  // namespace

int main() {
  std::unordered_set<std::string> known;
  for (int n = 0; n < knownCallCount; n += 2) known.insert(narrow(callName(n)));
  // An empty logger map, so no call has a logger status.
  const std::map<std::string, LoggerStatus> loggerStatus;
  CountingSink telnet;
  CountingSink tci;
  std::vector<CallsignPresence> presence;
  std::uint64_t presenceSequence = 0;
  SpottedCalls spotted;
  std::uint64_t spottedGeneration = 0;
  // The book holds references to the rows, spotted calls and their counters, so they carry over
  // from one merge to the next as in the main window.
  ChannelMergeBook book{presence, presenceSequence, spotted, spottedGeneration};
  std::vector<Channel> shown;

  std::vector<double> micros;
  micros.reserve(timedMerges);
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < timedMerges; ++round) {
    std::vector<Channel> next = channelList(round);
    const ChannelMergeInputs inputs{
        .frame = {14'100'000, 1},
        .generation = 1,
        .validation = ValidationLevel::Normal,
        .tciSpots = true,
        .knownCalls = &known,
        .loggerStatus = &loggerStatus,
        .telnet = &telnet,
        .tci = &tci,
        .now = start + std::chrono::milliseconds(round * mergeIntervalMs)};
    // Thread CPU time covers only the merge and the label comparison; building the channel list
    // stays outside it.
    const double before = bench::threadCpuSeconds();
    mergeChannels(next, inputs, book);
    // Compares the list shown before with the new one, so it must run before shown is replaced.
    labelsChanged(shown, next, false);
    shown = std::move(next);
    micros.push_back((bench::threadCpuSeconds() - before) * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  // Index by truncation: with 2000 merges, q = 0.95 gives 1899.05, so element 1899.
  const auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * (micros.size() - 1))];
  };
  std::printf("channel merge, %d channels x %d calls, %zu rows, %d known calls\n", channelCount,
              callsPerChannel, presence.size(), knownCallCount / 2);
  std::printf(
      "  thread CPU time per merge: median %.1f us, 95th %.1f us, max %.1f us"
      " (one merge per %d ms)\n",
      at(0.5), at(0.95), micros.back(), mergeIntervalMs);
  std::printf("  %llu telnet spots, %llu TCI spots\n",
              static_cast<unsigned long long>(telnet.count),
              static_cast<unsigned long long>(tci.count));
  return 0;
}
