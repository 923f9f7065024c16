// Re-ranging a real receiver's decoder when the origin or the range moves: an I/Q decoder
// shifts and keeps its channels, an audio decoder is reset, and nothing happens when nothing
// moved or the receiver is stopped.
#include <gtest/gtest.h>

#include <memory>

#include "fake_inputs.h"
#include "main_logic/frequency_model_decode_range.h"
#include "receiver/receiver.h"
#include "settings/receiver_bands.h"

namespace kestrune {
namespace {

// Dial that every test starts from. With pitch 0 the audio origin sits on the dial, and the I/Q
// origin does too because no LO is set. So moving the dial 2000 Hz moves the origin 2000 Hz in
// both modes.
constexpr RadioHz dialHz = 14'000'000;
// Offset of the one locked channel. After the origin rises 2000 Hz, the I/Q test expects it near
// 300 - 2000 = -1700 Hz.
constexpr int pinHz = 300;

// Every test calls startIn first. radio() reads settings, dial and receiver afresh on each call,
// so an origin saved as `before` keeps the old value while later calls see the moved dial or
// changed settings.
class RangedReceiver : public ::testing::Test {
 protected:
  // Starts the receiver as the window would, with the decode range the model gives, and locks
  // one channel on 300 Hz.
  void startIn(ReceiverMode mode) {
    // Mode and pitch go into settings before radio() is built below, because decoderRange and the
    // origin read them; pitch 0 puts the audio origin on the dial itself.
    settings.mode = mode;
    settings.pitch = 0;
    const bool iq = !audioMode(mode);
    receiver.start(-1, mode, decoderRange(radio()), decoderLimit(settings.misc),
                   AudioSource::RecordingDevice, L"", 48000,
                   std::make_unique<FakeCapture>(script, iq ? 2 : 1));
    // pinDecoder answers 0 when no channel was locked, and every test relies on that channel, so
    // the fixture stops on 0.
    pinned = receiver.pinDecoder(pinHz);
    ASSERT_NE(pinned, 0u);
    // A rebuild shows as generation + 1, while a shift or nothing at all leaves it equal.
    generation = receiver.generation;
  }

  // receiverRunning follows the receiver's own state, so after stop() the snapshot shows a stopped
  // receiver.
  RadioSnapshot radio() const {
    return {.settings = settings,
            .receiver = {.running = receiverRunning(receiver),
                         .mode = receiver.mode,
                         .sampleRate = receiver.sampleRate,
                         .tci = {}},
            .dialHz = dial};
  }

  AppSettings settings;
  RadioHz dial = dialHz;
  std::shared_ptr<FakeCaptureScript> script = std::make_shared<FakeCaptureScript>();
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
  std::uint64_t pinned = 0;
  std::uint64_t generation = 0;
};

TEST_F(RangedReceiver, AnIqDecoderShiftsAndKeepsItsChannels) {
  startIn(ReceiverMode::SdrIq);
  const RadioHz before = rfOrigin(radio());
  dial += 2000;
  // shiftHz is the old origin minus the new one: 14,000,000 - 14,002,000 = -2000. Channel offsets
  // count from the origin, so each moves down 2000 Hz.
  const DecodeRangePlan plan = planDecodeRange(radio(), before, DecoderReset::IfOriginMoved);
  EXPECT_EQ(plan.shiftHz, -2000);

  EXPECT_TRUE(applyDecodeRange(receiver, radio(), before, DecoderReset::IfOriginMoved));

  // An equal generation shows that the decoder was shifted, not rebuilt.
  EXPECT_EQ(receiver.generation, generation);
  const std::vector<Channel> channels = receiver.channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].id, pinned);
  // Whole FFT bins of 7.8125 Hz; the remainder stays with the decoder.
  EXPECT_NEAR(channels[0].frequency, pinHz - 2000, 8);
}

TEST_F(RangedReceiver, AnAudioDecoderIsResetWhenTheOriginMoves) {
  startIn(ReceiverMode::Audio);
  const RadioHz before = rfOrigin(radio());
  dial += 2000;
  // An audio decoder plans no shift for the same 2000 Hz move; applying it resets the decoder
  // instead and drops the pinned channel.
  EXPECT_EQ(planDecodeRange(radio(), before, DecoderReset::IfOriginMoved).shiftHz, 0);

  EXPECT_TRUE(applyDecodeRange(receiver, radio(), before, DecoderReset::IfOriginMoved));

  EXPECT_EQ(receiver.generation, generation + 1);
  EXPECT_TRUE(receiver.channels().empty());
}

TEST_F(RangedReceiver, NothingMovedNothingChanges) {
  startIn(ReceiverMode::SdrIq);
  const RadioHz before = rfOrigin(radio());
  // Neither an unchanged origin nor no earlier origin at all, with the start-up range still in
  // force, counts as a change.
  EXPECT_FALSE(applyDecodeRange(receiver, radio(), before, DecoderReset::IfOriginMoved));
  EXPECT_FALSE(applyDecodeRange(receiver, radio(), std::nullopt, DecoderReset::IfOriginMoved));
  EXPECT_EQ(receiver.generation, generation);
  ASSERT_EQ(receiver.channels().size(), 1u);
  EXPECT_EQ(receiver.channels()[0].id, pinned);
}

TEST_F(RangedReceiver, AnOriginLearntOrLostResetsWithoutShifting) {
  startIn(ReceiverMode::SdrIq);
  const RadioHz before = rfOrigin(radio());
  // Dial 0 gives origin 0. Going from a known origin to none cannot be expressed as a shift, so
  // the plan resets.
  dial = 0;
  const DecodeRangePlan plan = planDecodeRange(radio(), before, DecoderReset::IfOriginMoved);
  EXPECT_EQ(plan.shiftHz, 0);
  EXPECT_TRUE(plan.reset);
  EXPECT_TRUE(applyDecodeRange(receiver, radio(), before, DecoderReset::IfOriginMoved));
  EXPECT_EQ(receiver.generation, generation + 1);
  EXPECT_TRUE(receiver.channels().empty());
}

TEST_F(RangedReceiver, AnAskedResetResetsAnUnchangedDecoder) {
  startIn(ReceiverMode::Audio);
  // Always resets even though origin and range match the running ones.
  EXPECT_TRUE(applyDecodeRange(receiver, radio(), rfOrigin(radio()), DecoderReset::Always));
  EXPECT_EQ(receiver.generation, generation + 1);
  EXPECT_TRUE(receiver.channels().empty());
}

TEST_F(RangedReceiver, ANewRangeRebuildsTheDecoder) {
  startIn(ReceiverMode::Audio);
  // Pitch 600 with a 500 Hz filter gives 600 ± 250 = 350 to 850 Hz. This differs from the start-up
  // range and forces a rebuild by itself, with no earlier origin given.
  settings.pitch = 600;
  settings.filterBandwidth = 500;
  EXPECT_TRUE(applyDecodeRange(receiver, radio(), std::nullopt, DecoderReset::IfOriginMoved));
  EXPECT_EQ(receiver.decodeRange, (std::optional<std::pair<int, int>>{{350, 850}}));
  EXPECT_EQ(receiver.generation, generation + 1);
}

TEST_F(RangedReceiver, AStoppedReceiverIsLeftAlone) {
  startIn(ReceiverMode::Audio);
  receiver.stop();
  const RadioHz before = rfOrigin(radio());
  dial += 2000;
  // Once stopped, even DecoderReset::Always does nothing and returns false, and no decoder is
  // built.
  EXPECT_FALSE(applyDecodeRange(receiver, radio(), before, DecoderReset::Always));
  EXPECT_FALSE(receiver.decoder);
}

}  // namespace
}  // namespace kestrune
