// How much of a record stream one receiver poll takes, whatever way the server's fragments come
// in: each event may bring in several fragments, one, or only half of one. A poll takes what
// the server has sent, up to the receiver's bound of 32 blocks, and nothing is lost or reordered.
#include "allocation_counter.h"
#include "desktop_audio/loopback_capture.h"
#include "platform/record_stream.h"
#include "receiver/receiver.h"
#include "recorded_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

constexpr int rate = 48000;
constexpr std::uint64_t blockFrames = 512;  // the receiver's block at 48 kHz
constexpr std::uint64_t pollBound = 32 * blockFrames;
constexpr std::uint64_t fragmentFrames = 700;   // not a multiple of the block
constexpr std::uint64_t queuedFragments = 12;   // 8400 frames: well within one poll
constexpr std::uint64_t backlogFragments = 40;  // 28000 frames: more than one poll takes

// A server that has sent `fragments` fragments of mono frames numbered 1, 2, 3 ...; each event
// brings the next count of `arrivals` (cycled) of them in whole, 0 being half of one.
class ScriptedStream final : public RecordStream {
 public:
  ScriptedStream(std::uint64_t fragments, std::vector<std::uint64_t> arrivals)
      : samples(fragments * fragmentFrames), sent(fragments), arrivals(std::move(arrivals)) {
    std::iota(samples.begin(), samples.end(), std::int16_t{1});
  }

  int receive() override {
    if (arrived == sent) return 0;
    arrived = std::min(sent, arrived + arrivals[events % arrivals.size()]);
    ++events;
    return 1;
  }
  bool running() const override { return true; }
  bool suspended() const override { return false; }
  int lastError() const override { return 1; }
  int peek(const void*& data, std::size_t& bytes) override {
    data = nullptr;
    bytes = 0;
    if (taken == arrived) return 0;
    data = samples.data() + taken * fragmentFrames;
    bytes = fragmentFrames * sizeof(std::int16_t);
    return 0;
  }
  int drop() override {
    ++taken;
    return 0;
  }

  // Fragments the capture has taken and released.
  std::uint64_t released() const { return taken; }

 private:
  std::vector<std::int16_t> samples;
  std::uint64_t sent;
  std::vector<std::uint64_t> arrivals;
  std::uint64_t arrived = 0;
  std::uint64_t taken = 0;
  std::uint64_t events = 0;
};

struct ArrivalCase {
  const char* label;
  std::vector<std::uint64_t> arrivals;
};

const ArrivalCase arrivalCases[] = {
    {"one fragment an event", {1}},
    {"two fragments an event", {2}},
    {"eight fragments an event", {8}},
    {"each fragment over two events", {0, 1}},
};

class LoopbackDrain : public ::testing::Test {
 protected:
  // A receiver recording a scripted stream; what it took is in `delivered`.
  ScriptedStream& start(std::uint64_t fragments, const std::vector<std::uint64_t>& arrivals) {
    auto owned = std::make_unique<ScriptedStream>(fragments, arrivals);
    ScriptedStream& stream = *owned;
    delivered.clear();
    delivered.reserve(fragments * fragmentFrames);
    // The clock stands still: no silence is filled in while the stream has nothing.
    auto capture = std::make_unique<LoopbackCapture>(
        std::move(owned), ProcessExitWatch(),
        LoopbackFormat{.sampleRate = rate, .channels = 1, .captureChannels = 1},
        [] { return std::chrono::steady_clock::time_point{}; });
    receiver.stop();
    receiver.start(-1, ReceiverMode::Audio, std::nullopt, 32, AudioSource::RecordingDevice, L"",
                   rate, std::make_unique<RecordedCapture>(std::move(capture), delivered));
    return stream;
  }

  // Whether `delivered` holds the frames numbered 1 to `count`, in order.
  bool deliveredInOrder(std::uint64_t count) const {
    if (delivered.size() != count) return false;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
      if (delivered[i] != static_cast<std::int16_t>(i + 1)) return false;
    }
    return true;
  }

  std::vector<std::int16_t> delivered;
  Receiver receiver{ReceiverInputs{}};
};

TEST_F(LoopbackDrain, OnePollTakesEverythingTheServerSent) {
  for (const ArrivalCase& c : arrivalCases) {
    SCOPED_TRACE(c.label);
    ScriptedStream& stream = start(queuedFragments, c.arrivals);
    startCountingAllocations();
    const bool processed = receiver.poll();
    const std::size_t allocations = stopCountingAllocations();
    EXPECT_TRUE(processed);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(stream.released(), queuedFragments);
    EXPECT_TRUE(deliveredInOrder(queuedFragments * fragmentFrames));
    EXPECT_FALSE(receiver.poll());
  }
}

TEST_F(LoopbackDrain, APollStopsAtThirtyTwoFullBlocks) {
  for (const ArrivalCase& c : arrivalCases) {
    SCOPED_TRACE(c.label);
    start(backlogFragments, c.arrivals);
    EXPECT_TRUE(receiver.poll());
    EXPECT_TRUE(deliveredInOrder(pollBound));
    EXPECT_TRUE(receiver.poll());
    EXPECT_TRUE(deliveredInOrder(backlogFragments * fragmentFrames));
    EXPECT_FALSE(receiver.poll());
  }
}

}  // namespace
}  // namespace kestrune
