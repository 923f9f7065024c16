// Feeds arbitrary binary messages to the stream-frame reader of every kind of session and checks
// what must hold whatever a server sends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tci/tci_receiver_state.h"
#include "tci/tci_stream_frame.h"

namespace kestrune {
namespace {

constexpr std::size_t sizePrefixBytes = 2;

void require(bool condition) {
  if (!condition) std::abort();
}

// First byte: bit 0 I/Q, bit 1 one announced audio channel, bit 2 receiver 1, bit 3 DDS known.
TciReceiverState sessionFor(std::uint8_t choice) {
  const bool iq = (choice & 1) != 0;
  TciReceiverState state(tciStreamSetup((choice & 4) != 0 ? 1 : 0, iq, 48000));
  const std::string receiver = state.setup().receiverText;
  for (const TciCommand& command :
       parseTciMessage((choice & 2) != 0 ? "AUDIO_STREAM_CHANNELS:1;" : "")) {
    state.readCommand(command);
  }
  if ((choice & 8) != 0) state.readTuning("DDS", receiver + ",7000000");
  return state;
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  if (size == 0) return 0;
  TciReceiverState state = sessionFor(data[0]);
  const std::uint64_t valuesPerFrame = state.setup().iq ? 2 : 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::vector<std::int16_t> destination;

  // The rest is a series of messages, each after a two-byte little-endian size.
  while (rest.size() >= sizePrefixBytes) {
    const std::size_t wanted = rest[0] | (std::size_t{rest[1]} << 8);
    rest = rest.subspan(sizePrefixBytes);
    // A copy of its own, so that reading past its end trips AddressSanitizer.
    const std::span<const std::uint8_t> bytes = rest.first(std::min(wanted, rest.size()));
    const std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
    rest = rest.subspan(bytes.size());

    const std::size_t before = state.bufferedValues();
    const std::uint64_t revision = state.tuningRevision();
    const TciFrameOutcome outcome = state.readSamples(message);
    if (outcome == TciFrameOutcome::Dropped && revision == state.tuningRevision()) {
      require(state.bufferedValues() == before);
    }
    if (outcome == TciFrameOutcome::Accepted) {
      require(state.ready());
      const std::uint64_t capacity =
          static_cast<std::uint64_t>(state.sampleRate()) / 4 * valuesPerFrame;
      const std::uint64_t payloadValues = (message.size() - tciFrameHeaderBytes) / 2;
      require(state.bufferedValues() <= capacity || state.bufferedValues() <= payloadValues);
    }
    require(state.bufferedValues() % valuesPerFrame == 0);

    // Read a few frames now and then, as the receiver does.
    const std::uint64_t frames = message.size() % 700;
    destination.resize(frames * valuesPerFrame);
    const std::uint64_t available = state.bufferedValues() / valuesPerFrame;
    require(state.read(destination.data(), frames) == std::min(frames, available));
  }
  return 0;
}
