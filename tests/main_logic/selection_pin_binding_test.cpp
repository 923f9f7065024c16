// Binding a frequency pin to the decoder: its five statuses, the decoder lock and the segments.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "main_logic/selection_pin_binding.h"

namespace kestrune {
namespace {

// The generation every pin from pinAt carries. A context with another value counts as a new
// receiver run.
constexpr std::uint64_t generation = 2;
constexpr RadioHz dialHz = 14'030'000;

// A decoder that locks the channel it is told about at a frequency.
class ScriptedDecoder final : public DecoderPinning {
 public:
  // Records each frequency it is asked to lock and returns the channel id scripted for it, or 0
  // when none is.
  std::uint64_t pinDecoder(int hz) override {
    pinnedAt.push_back(hz);
    const auto found = locks.find(hz);
    return found == locks.end() ? 0 : found->second;
  }
  // Counts unpins so a test can check that the decoder was let go.
  void unpinDecoder() override { ++unpins; }

  std::map<int, std::uint64_t> locks;  // the id locked at each frequency
  std::vector<int> pinnedAt;
  int unpins = 0;
};

Channel channel(std::uint64_t id, int frequency, keyloom_state state, std::wstring text = L"") {
  Channel c;
  c.id = id;
  c.frequency = frequency;
  c.state = state;
  c.text = std::move(text);
  return c;
}

// A running Audio receiver on dial 14030000 Hz in upper sideband, decoding 200 to 1500 Hz, with
// the pin at the given offset.
PinBindingContext running(int offset) {
  return {.generation = generation,
          .mode = ReceiverMode::Audio,
          .frame = {dialHz, 1},
          .pinnedOffset = offset,
          .decoderRange = std::pair{200, 1500},
          .receiverRunning = true};
}

// A pin in the current generation. decoderId 0 means no channel is bound.
FrequencyPin pinAt(int offset, std::uint64_t decoderId = 0) {
  FrequencyPin pin;
  pin.offset = offset;
  pin.generation = generation;
  pin.decoderId = decoderId;
  return pin;
}

struct StatusCase {
  const char* label;
  PinBindingContext context;
  FrequencyPin pin;
  std::vector<Channel> channels;
  std::map<int, std::uint64_t> locks;
  PinStatus status;
  std::uint64_t decoderId;
};

// Each case binds a fresh copy of the pin once, then checks its status and bound id.
TEST(PinBinding, SetsTheStatusAndTheDecoderLock) {
  // Running contexts, each breaking one condition: stopped, blind, following the VFO with no dial
  // origin, the offset at the top edge 1500, and no pinned offset.
  PinBindingContext stopped = running(700);
  stopped.receiverRunning = false;
  PinBindingContext blind = running(700);
  blind.blind = true;
  PinBindingContext noDial = running(700);
  noDial.vfoFollow = true;
  noDial.frame.origin = 0;
  PinBindingContext outside = running(1500);
  PinBindingContext noOffset = running(700);
  noOffset.pinnedOffset.reset();

  // 680, 690, 730 and 740 count as near 700, and 760 is let go. A bound channel that is still
  // decoding keeps its id without a new lock. A bound paused channel keeps its id, even where the
  // decoder would lock 8. A lone nearby channel is taken only when the decoder locks it.
  const StatusCase cases[] = {
      {"stopped", stopped, pinAt(700), {}, {}, PinStatus::WaitingForSignal, 0},
      {"blind", blind, pinAt(700), {}, {}, PinStatus::WaitingForSignal, 0},
      {"following the VFO without a dial",
       noDial,
       pinAt(700),
       {},
       {},
       PinStatus::WaitingForRfReference,
       0},
      {"the offset at the top of the range is outside",
       outside,
       pinAt(1500, 4),
       {},
       {},
       PinStatus::OutsideDecodingRange,
       0},
      {"no pinned offset", noOffset, pinAt(700, 4), {}, {}, PinStatus::OutsideDecodingRange, 0},
      {"no signal yet: the decoder is locked at the offset",
       running(700),
       pinAt(700),
       {},
       {{700, 9}},
       PinStatus::WaitingForSignal,
       9},
      {"no signal and no lock", running(700), pinAt(700), {}, {}, PinStatus::WaitingForSignal, 0},
      {"the bound channel is decoding",
       running(700),
       pinAt(700, 4),
       {channel(4, 690, KL_STATE_LOCKED_DECODING)},
       {},
       PinStatus::Decoding,
       4},
      {"one decoding channel nearby is locked",
       running(700),
       pinAt(700),
       {channel(5, 730, KL_STATE_DECODING)},
       {{730, 5}},
       PinStatus::Decoding,
       5},
      {"a nearby channel the decoder cannot lock",
       running(700),
       pinAt(700),
       {channel(5, 730, KL_STATE_DECODING)},
       {},
       PinStatus::WaitingForSignal,
       0},
      {"two decoding channels nearby",
       running(700),
       pinAt(700),
       {channel(5, 680, KL_STATE_DECODING), channel(6, 740, KL_STATE_DECODING)},
       {},
       PinStatus::MultipleNearbySignals,
       0},
      {"two nearby beside a paused bound channel",
       running(700),
       pinAt(700, 4),
       {channel(4, 700, KL_STATE_LOCKED_PAUSED), channel(5, 680, KL_STATE_DECODING),
        channel(6, 740, KL_STATE_DECODING)},
       {},
       PinStatus::MultipleNearbySignals,
       4},
      {"a paused bound channel and nothing else",
       running(700),
       pinAt(700, 4),
       {channel(4, 700, KL_STATE_LOCKED_PAUSED)},
       {{700, 8}},
       PinStatus::WaitingForSignal,
       4},
      {"a bound channel that drifted away is let go",
       running(700),
       pinAt(700, 4),
       {channel(4, 760, KL_STATE_LOCKED_DECODING)},
       {},
       PinStatus::WaitingForSignal,
       0},
  };
  // A fresh decoder per case, so scripted locks and recorded calls never carry over.
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    FrequencyPin pin = c.pin;
    ScriptedDecoder decoder;
    decoder.locks = c.locks;
    bindFrequencyPin(pin, c.channels, c.context, decoder);
    EXPECT_EQ(pin.status, c.status);
    EXPECT_EQ(pin.decoderId, c.decoderId);
  }
}

// rfHz stays 0 while the dial origin is 0, and also in SdrIq mode. Back in Audio with direction -1
// it is set: 14030000 minus 700 gives 14029300.
TEST(PinBinding, TakesTheRadioFrequencyOnceTheDialIsKnownInItsOwnMode) {
  FrequencyPin pin = pinAt(700);
  ScriptedDecoder decoder;
  PinBindingContext context = running(700);
  context.frame.origin = 0;
  bindFrequencyPin(pin, {}, context, decoder);
  EXPECT_EQ(pin.rfHz, 0);
  context.frame.origin = dialHz;
  context.mode = ReceiverMode::SdrIq;
  bindFrequencyPin(pin, {}, context, decoder);
  EXPECT_EQ(pin.rfHz, 0);
  context.mode = ReceiverMode::Audio;
  context.frame.direction = -1;
  bindFrequencyPin(pin, {}, context, decoder);
  EXPECT_EQ(pin.rfHz, dialHz - 700);
}

// While channel 4 grows its text it stays the same segment, and the transcript stays empty.
TEST(PinBinding, ANewChannelAtThePinStartsANewSegment) {
  FrequencyPin pin = pinAt(700);
  ScriptedDecoder decoder;
  decoder.locks = {{705, 4}};
  bindFrequencyPin(pin, {channel(4, 705, KL_STATE_DECODING, L"CQ ")}, running(700), decoder);
  bindFrequencyPin(pin, {channel(4, 705, KL_STATE_DECODING, L"CQ DL2XYZ ")}, running(700), decoder);
  EXPECT_EQ(pin.current->text, L"CQ DL2XYZ ");
  EXPECT_TRUE(pin.transcript.text.empty());

  // The signal comes back on channel 7 after channel 4 ended.
  decoder.locks = {{698, 7}};
  // When channel 7 takes the pin, channel 4's last text moves into the transcript.
  bindFrequencyPin(pin, {channel(7, 698, KL_STATE_DECODING, L"TEST ")}, running(700), decoder);
  EXPECT_EQ(pin.decoderId, 7u);
  EXPECT_EQ(pin.transcript.text, L"CQ DL2XYZ ");
  EXPECT_EQ(pin.current->text, L"TEST ");
  EXPECT_EQ(pin.status, PinStatus::Decoding);

  // A bound channel that lost its text keeps the segment's text.
  bindFrequencyPin(pin, {channel(7, 698, KL_STATE_DECODING, L"")}, running(700), decoder);
  EXPECT_EQ(pin.current->text, L"TEST ");
}

// A context generation past the pin's finishes the current segment into the transcript, clears
// given, adopts the new generation and drops the bound decoder id.
TEST(PinBinding, ANewReceiverGenerationFinishesTheSegmentAndForgetsTheChannels) {
  FrequencyPin pin = pinAt(700, 4);
  pin.current = channel(4, 700, KL_STATE_DECODING, L"CQ ");
  pin.given[3] = L"TEST ";
  ScriptedDecoder decoder;
  PinBindingContext context = running(700);
  context.generation = generation + 1;
  bindFrequencyPin(pin, {}, context, decoder);
  EXPECT_EQ(pin.transcript.text, L"CQ ");
  EXPECT_TRUE(pin.given.empty());
  EXPECT_EQ(pin.generation, generation + 1);
  EXPECT_EQ(pin.decoderId, 0u);
}

// Offset 1600 lies beyond the 1500 top of the range. The decoder is unpinned once, the segment
// text goes to the transcript and current is cleared.
TEST(PinBinding, OutsideTheRangeTheDecoderIsUnpinnedAndTheSegmentFinished) {
  FrequencyPin pin = pinAt(1600, 4);
  pin.current = channel(4, 1600, KL_STATE_DECODING, L"CQ ");
  ScriptedDecoder decoder;
  bindFrequencyPin(pin, {}, running(1600), decoder);
  EXPECT_EQ(decoder.unpins, 1);
  EXPECT_EQ(pin.transcript.text, L"CQ ");
  EXPECT_FALSE(pin.current);
}

// When following the VFO, the pin's offset is replaced by the context's pinnedOffset, 900, and the
// decoder is asked to lock exactly there.
TEST(PinBinding, FollowingTheVfoTakesTheOffsetFromTheDial) {
  FrequencyPin pin = pinAt(700);
  ScriptedDecoder decoder;
  PinBindingContext context = running(900);
  context.vfoFollow = true;
  bindFrequencyPin(pin, {}, context, decoder);
  EXPECT_EQ(pin.offset, 900);
  EXPECT_EQ(decoder.pinnedAt, std::vector<int>{900});
}

}  // namespace
}  // namespace kestrune
