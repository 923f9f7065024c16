/*
 * Tests TciReceiverState through its two inputs: parsed command text via readCommand, and raw
 * stream frames via readSamples. Each frame is checked for its outcome, its conversion to int16,
 * and what read then hands out. Helpers build a fresh state per case: audio sessions first
 * announce their channel count, and I/Q sessions first get a DDS reply, because I/Q frames before
 * it are expected to be dropped. A table of frame cases covers the header rules, formats, layouts
 * and rates. Separate tests cover rate changes, ring-buffer overflow, allocation-free streaming,
 * and how commands move tuning and the revision counter.
 */
#include "tci/tci_receiver_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "tci_frame_builder.h"
#include "tci/tci_stream_frame.h"

namespace kestrune {
namespace {

// Center frequency that iqState announces. Without a DDS reply, I/Q frames are expected to be
// dropped.
constexpr RadioHz ddsHz = 7'000'000;

// One message may hold several commands, and each is applied in order. Keeping one effect per
// parsed command lets tests compare whole effect lists, e.g. "READY;READY;" gives two entries.
std::vector<TciCommandEffect> feed(TciReceiverState& state, std::string_view message) {
  std::vector<TciCommandEffect> effects;
  for (const TciCommand& command : parseTciMessage(message)) {
    effects.push_back(state.readCommand(command));
  }
  return effects;
}

// Receiver 0, audio, asking for 48000 Hz. The channel count defaults to 2 here, and the helper
// sends it explicitly so that a frame with channels 0 has a known meaning.
TciReceiverState audioState(int audioChannels = 2) {
  TciReceiverState state(tciStreamSetup(0, false, 48000));
  feed(state, "AUDIO_STREAM_CHANNELS:" + std::to_string(audioChannels) + ";");
  return state;
}

TciReceiverState iqState() {
  TciReceiverState state(tciStreamSetup(0, true, 48000));
  feed(state, "DDS:0," + std::to_string(ddsHz) + ";");
  return state;
}

std::vector<std::int16_t> drain(TciReceiverState& state) {
  std::vector<std::int16_t> values(state.bufferedValues());
  const std::uint64_t frames = state.read(values.data(), values.size());
  values.resize(frames * (state.setup().iq ? 2 : 1));
  return values;
}

// Values start at 1, so every position is distinct and nonzero, and any reordering or loss shows
// in a comparison.
std::vector<std::int16_t> ramp(std::size_t count) {
  std::vector<std::int16_t> values(count);
  std::iota(values.begin(), values.end(), std::int16_t{1});
  return values;
}

// Takes the payload as a vector so that braces and helper results can be passed directly.
std::vector<std::uint8_t> frame(TciTestFrameHeader header,
                                const std::vector<std::uint8_t>& payload) {
  return tciTestFrame(header, payload);
}

// Receiver 0, 48000 Hz, codec 0 and type 1 (audio) come from the header's defaults.
TciTestFrameHeader audioHeader(std::uint32_t format, std::uint32_t length,
                               std::uint32_t channels = 1) {
  TciTestFrameHeader h;
  h.format = format;
  h.length = length;
  h.channels = channels;
  return h;
}

// Same as audioHeader but type 0 (I/Q), with two channels unless told otherwise.
TciTestFrameHeader iqHeader(std::uint32_t format, std::uint32_t length,
                            std::uint32_t channels = 2) {
  TciTestFrameHeader h = audioHeader(format, length, channels);
  h.type = 0;
  return h;
}

enum class Session { AudioMono, AudioStereo, Iq };

// One table row: the message fed to readSamples, the outcome expected, and the int16 values a full
// drain should then give.
struct FrameCase {
  const char* label;
  Session session;
  std::vector<std::uint8_t> message;
  TciFrameOutcome outcome;
  std::vector<std::int16_t> buffered;
};

TciReceiverState stateFor(Session session) {
  switch (session) {
    case Session::AudioMono:
      return audioState(1);
    case Session::AudioStereo:
      return audioState(2);
    case Session::Iq:
      return iqState();
  }
  // Reached only if session holds a value outside the three enumerators.
  return iqState();
}

std::vector<FrameCase> frameCases() {
  const std::vector<std::int16_t> four = ramp(4);
  const std::vector<std::int16_t> values1024 = ramp(1024);
  // 2050 int16 values make a 4100-byte payload. That matches neither 1024 samples (2048 bytes) nor
  // the 16384-byte fixed buffer that other cases use.
  const std::vector<std::int16_t> values2050 = ramp(2050);
  // 8192 int16 values fill 16384 bytes, the same size as the fixed buffer in the float cases.
  const std::vector<std::int16_t> values8192 = ramp(8192);
  // 4096 floats fill 16384 bytes. 0.25 times 32768 gives the expected 8192.
  const std::vector<float> floats4096(4096, 0.25f);
  // 16384 / 3 = 5461 samples, or 16383 bytes, one byte short of 16384. Each -256 divided by 256
  // gives -1.
  const std::vector<std::int32_t> int24Fixed(16384 / 3, -256);
  auto raw = [](std::size_t size) { return std::vector<std::uint8_t>(size, 0); };
  // Copies the header, lets the lambda change one field, and returns the copy.
  auto with = [](TciTestFrameHeader h, auto change) {
    change(h);
    return h;
  };
  using O = TciFrameOutcome;
  const std::vector<std::int16_t> none;
  // NaN and infinity are both expected to come out as 0, not as a limit value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  // Worked numbers: int24 383/256 ≈ 1.5 rounds to 1, and 128/256 = 0.5 rounds away to 1. int32
  // 32768/65536 = 0.5 gives 1. float 1.0 and 2.0 are limited to 32767, and 0.5 gives 16384. Stereo
  // audio keeps values 1 and 3 of the ramp, the left samples. With channels 0, an I/Q length of
  // 2048 over 4096 floats is counted as frames, so all 4096 values stay. I/Q rates from 8000 to
  // 384000 are accepted, while audio accepts 8000 but not 44100.
  return {
      // Header checks: the frame is dropped and nothing changes.
      {"63-byte message", Session::AudioMono, raw(63), O::Dropped, none},
      {"header only", Session::AudioMono, frame(audioHeader(0, 1), {}), O::Dropped, none},
      {"other receiver", Session::AudioMono,
       frame(with(audioHeader(0, 4), [](auto& h) { h.receiver = 1; }), int16Payload(four)),
       O::Dropped, none},
      {"audio frame in an I/Q session", Session::Iq,
       frame(audioHeader(0, 2, 2), int16Payload(four)), O::Dropped, none},
      {"I/Q frame in an audio session", Session::AudioStereo,
       frame(iqHeader(0, 2), int16Payload(four)), O::Dropped, none},
      {"codec 1", Session::AudioMono,
       frame(with(audioHeader(0, 4), [](auto& h) { h.codec = 1; }), int16Payload(four)), O::Dropped,
       none},
      {"format 4", Session::AudioMono, frame(audioHeader(4, 4), int16Payload(four)), O::Dropped,
       none},
      {"length 0", Session::AudioMono, frame(audioHeader(0, 0), int16Payload(four)), O::Dropped,
       none},
      {"length beyond the payload", Session::AudioMono,
       frame(audioHeader(0, 5), int16Payload(four)), O::Dropped, none},
      {"payload not whole samples", Session::AudioMono,
       frame(audioHeader(2, 1), std::vector<std::uint8_t>(6, 0)), O::Dropped, none},
      {"int16 mono length 1024 in 4100 bytes", Session::AudioMono,
       frame(audioHeader(0, 1024), int16Payload(values2050)), O::Dropped, none},
      {"channels 1 in an I/Q session", Session::Iq, frame(iqHeader(0, 4, 1), int16Payload(four)),
       O::Dropped, none},
      {"channels 3", Session::Iq, frame(iqHeader(0, 4, 3), int16Payload(four)), O::Dropped, none},
      {"stereo, odd length counting values", Session::Iq,
       frame(iqHeader(0, 3), int16Payload(ramp(3))), O::Dropped, none},
      {"channels 0, odd length counting values", Session::Iq,
       frame(iqHeader(0, 3, 0), int16Payload(ramp(3))), O::Dropped, none},

      // Sample formats, converted to 16 bits with halves away from zero.
      {"int16 values kept exactly",
       Session::AudioMono,
       frame(audioHeader(0, 4), int16Payload(std::vector<std::int16_t>{1, -1, 32767, -32768})),
       O::Accepted,
       {1, -1, 32767, -32768}},
      {"int24 scaled by 1/256",
       Session::AudioMono,
       frame(audioHeader(1, 5),
             int24Payload(std::vector<std::int32_t>{128, -128, 0x7fffff, -0x800000, 383})),
       O::Accepted,
       {1, -1, 32767, -32768, 1}},
      {"int32 scaled by 1/65536",
       Session::AudioMono,
       frame(audioHeader(2, 4),
             int32Payload(std::vector<std::int32_t>{32768, -32768, 0x7fffffff, -0x7fffffff - 1})),
       O::Accepted,
       {1, -1, 32767, -32768}},
      {"float32 limited, NaN and infinity as 0",
       Session::AudioMono,
       frame(audioHeader(3, 6),
             float32Payload(std::vector<float>{1.0f, -1.0f, 0.5f, 2.0f, nan, inf})),
       O::Accepted,
       {32767, -32768, 16384, 32767, 0, 0}},

      // Layouts: length counts frames when the payload holds two values per unit.
      {"float32 mono 1024 in 4096 bytes", Session::AudioMono,
       frame(audioHeader(3, 1024), float32Payload(std::span(floats4096).first(1024))), O::Accepted,
       std::vector<std::int16_t>(1024, 8192)},
      {"float32 mono 1024 in a fixed 16384-byte buffer", Session::AudioMono,
       frame(audioHeader(3, 1024), float32Payload(floats4096)), O::Accepted,
       std::vector<std::int16_t>(1024, 8192)},
      {"int24 fixed buffer need not hold whole samples", Session::AudioMono,
       [&] {
         // 5461 whole samples plus padding to 16384 leaves a 1-byte tail that is not a whole
         // sample, yet only the first 100 samples are expected.
         auto payload = int24Payload(int24Fixed);
         payload.resize(16384, 0);
         return frame(audioHeader(1, 100), payload);
       }(),
       O::Accepted, std::vector<std::int16_t>(100, -1)},
      {"stereo audio keeps the left channel (length in frames)",
       Session::AudioStereo,
       frame(audioHeader(0, 2, 2), int16Payload(four)),
       O::Accepted,
       {1, 3}},
      {"stereo audio keeps the left channel (length in values)",
       Session::AudioStereo,
       frame(audioHeader(0, 4, 2), int16Payload(four)),
       O::Accepted,
       {1, 3}},
      {"channels 0 after AUDIO_STREAM_CHANNELS:1 is mono", Session::AudioMono,
       frame(audioHeader(0, 4, 0), int16Payload(four)), O::Accepted, four},
      {"channels 0 with two announced channels is stereo",
       Session::AudioStereo,
       frame(audioHeader(0, 2, 0), int16Payload(four)),
       O::Accepted,
       {1, 3}},
      {"I/Q int16 stereo 2048 bytes, length 512 frames", Session::Iq,
       frame(iqHeader(0, 512), int16Payload(values1024)), O::Accepted, values1024},
      {"I/Q int16 stereo 2048 bytes, length 1024 values", Session::Iq,
       frame(iqHeader(0, 1024), int16Payload(values1024)), O::Accepted, values1024},
      {"I/Q fixed buffer, channels 2: length counts values", Session::Iq,
       frame(iqHeader(3, 2048, 2), float32Payload(floats4096)), O::Accepted,
       std::vector<std::int16_t>(2048, 8192)},
      {"I/Q fixed buffer, channels 0: length counts frames", Session::Iq,
       frame(iqHeader(3, 2048, 0), float32Payload(floats4096)), O::Accepted,
       std::vector<std::int16_t>(4096, 8192)},
      {"I/Q int16 in a fixed buffer ignores its unused end", Session::Iq,
       frame(iqHeader(0, 1024, 2), int16Payload(values8192)), O::Accepted, values1024},

      // Rates.
      {"audio 44100 Hz", Session::AudioMono,
       frame(with(audioHeader(0, 4), [](auto& h) { h.sampleRate = 44100; }), int16Payload(four)),
       O::UnsupportedRate, none},
      {"audio 8000 Hz although 48000 was asked", Session::AudioMono,
       frame(with(audioHeader(0, 4), [](auto& h) { h.sampleRate = 8000; }), int16Payload(four)),
       O::Accepted, four},
      {"I/Q 7999 Hz", Session::Iq,
       frame(with(iqHeader(0, 2), [](auto& h) { h.sampleRate = 7999; }), int16Payload(four)),
       O::UnsupportedRate, none},
      {"I/Q 384001 Hz", Session::Iq,
       frame(with(iqHeader(0, 2), [](auto& h) { h.sampleRate = 384001; }), int16Payload(four)),
       O::UnsupportedRate, none},
      {"I/Q 8000 Hz", Session::Iq,
       frame(with(iqHeader(0, 2), [](auto& h) { h.sampleRate = 8000; }), int16Payload(four)),
       O::Accepted, four},
      {"I/Q 384000 Hz", Session::Iq,
       frame(with(iqHeader(0, 2), [](auto& h) { h.sampleRate = 384000; }), int16Payload(four)),
       O::Accepted, four},
  };
}

// Each case gets a fresh state. No frame in the table may move the tuning revision. ready() and a
// nonzero sampleRate() must hold exactly when the frame is Accepted, and drain must return just
// the case's values.
TEST(TciReceiverStateFrames, EachFrameIsDroppedOrBufferedByTheHeaderRules) {
  for (const FrameCase& c : frameCases()) {
    TciReceiverState state = stateFor(c.session);
    const std::uint64_t revision = state.tuningRevision();
    EXPECT_EQ(state.readSamples(c.message), c.outcome) << c.label;
    EXPECT_EQ(state.tuningRevision(), revision) << c.label;
    const bool accepted = c.outcome == TciFrameOutcome::Accepted;
    EXPECT_EQ(state.ready(), accepted) << c.label;
    EXPECT_EQ(state.sampleRate() != 0, accepted) << c.label;
    EXPECT_EQ(drain(state), c.buffered) << c.label;
  }
}

TEST(TciReceiverStateFrames, ConversionRoundsHalvesAwayFromZero) {
  const std::uint8_t int24Plus[] = {128, 0, 0};
  const std::uint8_t int24Minus[] = {0x80, 0xff, 0xff};
  EXPECT_EQ(tciSampleToS16(tciSample(int24Plus, 3, false)), 1);
  EXPECT_EQ(tciSampleToS16(tciSample(int24Minus, 3, false)), -1);
  EXPECT_EQ(tciSampleToS16(1.5 / 32768.0), 2);
  EXPECT_EQ(tciSampleToS16(-1.5 / 32768.0), -2);
  EXPECT_EQ(tciSampleToS16(2.5 / 32768.0), 3);
  EXPECT_EQ(tciSampleToS16(-2.5 / 32768.0), -3);
}

// The first audio frame fixes the rate at the header default of 48000. The 24000 Hz frame is
// expected to report RateChanged, and its values must not join the four already buffered.
TEST(TciReceiverStateFrames, AudioRateChangeFailsAndKeepsTheFirstRate) {
  TciReceiverState state = audioState(1);
  const std::vector<std::int16_t> values = ramp(4);
  ASSERT_EQ(state.readSamples(frame(audioHeader(0, 4), int16Payload(values))),
            TciFrameOutcome::Accepted);
  TciTestFrameHeader changed = audioHeader(0, 4);
  changed.sampleRate = 24000;
  EXPECT_EQ(state.readSamples(frame(changed, int16Payload(values))), TciFrameOutcome::RateChanged);
  EXPECT_EQ(state.sampleRate(), 48000);
  EXPECT_EQ(drain(state), values);
}

// Unlike audio, an I/Q rate change is accepted. The revision rises by exactly one, and the 192000
// Hz values are discarded, so only the fresh four remain.
TEST(TciReceiverStateFrames, IqRateChangeClearsTheBufferAndRaisesTheRevision) {
  TciReceiverState state = iqState();
  TciTestFrameHeader header = iqHeader(0, 2);
  header.sampleRate = 192000;
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(ramp(4)))), TciFrameOutcome::Accepted);
  const std::uint64_t revision = state.tuningRevision();
  header.sampleRate = 96000;
  const std::vector<std::int16_t> fresh{9, 8, 7, 6};
  EXPECT_EQ(state.readSamples(frame(header, int16Payload(fresh))), TciFrameOutcome::Accepted);
  EXPECT_EQ(state.tuningRevision(), revision + 1);
  EXPECT_EQ(state.sampleRate(), 96000);
  EXPECT_EQ(drain(state), fresh);
}

// Before any DDS reply, the frame leaves rate 0, not ready and nothing buffered. The lowercase
// "dds" reply then enables the same frame, which is expected to take the header's 48000 Hz.
TEST(TciReceiverStateFrames, IqFramesBeforeTheDdsReplyAreDropped) {
  TciReceiverState state(tciStreamSetup(0, true, 48000));
  const auto message = frame(iqHeader(0, 2), int16Payload(ramp(4)));
  EXPECT_EQ(state.readSamples(message), TciFrameOutcome::Dropped);
  EXPECT_EQ(state.sampleRate(), 0);
  EXPECT_FALSE(state.ready());
  EXPECT_EQ(state.bufferedValues(), 0u);

  feed(state, "dds:0,7000000;");
  EXPECT_EQ(state.readSamples(message), TciFrameOutcome::Accepted);
  EXPECT_TRUE(state.ready());
  EXPECT_EQ(state.sampleRate(), 48000);
}

// A quarter second at 8000 Hz is 2000 values. Buffered 1500 + 1000 = 2500 exceeds that by 500, so
// values 1 to 500 are expected to go and 501 to 1500 stay, followed by the 1000 values of -7.
TEST(TciReceiverStateFrames, BufferKeepsAQuarterSecondByDroppingTheOldest) {
  TciReceiverState state = audioState(1);
  TciTestFrameHeader header = audioHeader(0, 1500);
  header.sampleRate = 8000;  // capacity 2000 values
  const std::vector<std::int16_t> first = ramp(1500);
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(first))), TciFrameOutcome::Accepted);

  header.length = 1000;
  const std::vector<std::int16_t> second(1000, -7);
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(second))), TciFrameOutcome::Accepted);
  std::vector<std::int16_t> expected(first.begin() + 500, first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(drain(state), expected);
}

// The 4096-value packet alone exceeds the 2000-value quarter second. The earlier 1500 values are
// expected to be gone and the packet kept whole, not cut to 2000.
TEST(TciReceiverStateFrames, LargePacketEmptiesTheBufferAndStaysWhole) {
  TciReceiverState state = audioState(1);
  TciTestFrameHeader header = audioHeader(0, 1500);
  header.sampleRate = 8000;
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(ramp(1500)))), TciFrameOutcome::Accepted);
  header.length = 4096;
  const std::vector<std::int16_t> packet(4096, 5);
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(packet))), TciFrameOutcome::Accepted);
  EXPECT_EQ(drain(state), packet);
}

// At the highest I/Q rate the buffer wraps around many times; what is read is what came, in
// order, and neither receiving nor reading allocates.
TEST(TciReceiverStateFrames, ReceivingAndReadingKeepTheOrderAndAllocateNothing) {
  // 300 frames of 1000 I/Q pairs, each ramp starting at f * 7, give 600000 values sent, with
  // consecutive frames overlapping in value.
  TciReceiverState state = iqState();
  TciTestFrameHeader header = iqHeader(0, 1000);
  header.sampleRate = 384000;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::int16_t> sent;
  for (int f = 0; f < 300; ++f) {
    std::vector<std::int16_t> values(2000);
    std::iota(values.begin(), values.end(), static_cast<std::int16_t>(f * 7));
    sent.insert(sent.end(), values.begin(), values.end());
    frames.push_back(frame(header, int16Payload(values)));
  }
  // 777 frames per read is less than the 1000 per frame, so about 223 frames build up per
  // iteration and get drained after the loop.
  constexpr std::uint64_t readFrames = 777;
  // Room for one read more than was sent, so that a state handing out too much is seen, not
  // written past the end.
  std::vector<std::int16_t> received(sent.size() + 2 * readFrames);
  // Index into received in values, advanced by two per frame read.
  std::size_t at = 0;
  // Counting starts after all messages are built, so only readSamples and read are measured.
  startCountingAllocations();
  for (const auto& message : frames) {
    ASSERT_EQ(state.readSamples(message), TciFrameOutcome::Accepted);
    // Reads of an odd size leave a remainder that moves around the ring.
    at += 2 * state.read(received.data() + at, readFrames);
  }
  // The guard stops a further read once at passes sent.size(). received has 2 * 777 spare values,
  // so any read starting at or below sent.size() stays in bounds.
  while (at <= sent.size()) {
    const std::uint64_t frames = state.read(received.data() + at, readFrames);
    if (frames == 0) break;
    at += 2 * frames;
  }
  EXPECT_EQ(stopCountingAllocations(), 0u);
  // Anything beyond what was sent would make the comparison fail rather than overrun.
  received.resize(at);
  EXPECT_EQ(received, sent);
}

// 350 I/Q frames are 700 values. A read with room for 512 frames returns 350, leaves
// destination[700] untouched and empties the state. An audio read of 2 out of 4 takes the first
// two and leaves two.
TEST(TciReceiverStateFrames, ReadMovesWholeFramesFromTheFront) {
  TciReceiverState state = iqState();
  const std::vector<std::int16_t> values = ramp(700);
  ASSERT_EQ(state.readSamples(frame(iqHeader(0, 350), int16Payload(values))),
            TciFrameOutcome::Accepted);
  std::vector<std::int16_t> destination(1024, 0);
  EXPECT_EQ(state.read(destination.data(), 512), 350u);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), destination.begin()));
  EXPECT_EQ(destination[700], 0);
  EXPECT_EQ(state.bufferedValues(), 0u);
  EXPECT_EQ(state.read(destination.data(), 512), 0u);

  TciReceiverState audio = audioState(1);
  ASSERT_EQ(audio.readSamples(frame(audioHeader(0, 4), int16Payload(ramp(4)))),
            TciFrameOutcome::Accepted);
  std::vector<std::int16_t> two(2);
  EXPECT_EQ(audio.read(two.data(), 2), 2u);
  EXPECT_EQ(two, (std::vector<std::int16_t>{1, 2}));
  EXPECT_EQ(audio.bufferedValues(), 2u);
}

// A spot-only setup has no stream, so even a well-formed audio frame is expected to be dropped.
TEST(TciReceiverStateFrames, SpotOnlySessionTakesNoFrames) {
  TciReceiverState state(tciSpotSetup());
  EXPECT_EQ(state.readSamples(frame(audioHeader(0, 4), int16Payload(ramp(4)))),
            TciFrameOutcome::Dropped);
  EXPECT_EQ(state.bufferedValues(), 0u);
}

// Command names are matched without case. Only the first READY yields FirstReady, and a stream
// session stays not ready until samples come. In a spot session, "READY:1" and "READY " are not
// READY. Leading whitespace and CRLF are skipped, and READY alone makes a spot session ready.
TEST(TciReceiverStateCommands, OnlyTheFirstReadyCounts) {
  TciReceiverState state(tciStreamSetup(0, false, 48000));
  EXPECT_EQ(feed(state, "ready;"), std::vector{TciCommandEffect::FirstReady});
  EXPECT_EQ(feed(state, "READY;READY;"),
            (std::vector{TciCommandEffect::None, TciCommandEffect::None}));
  EXPECT_TRUE(state.readySeen());
  EXPECT_FALSE(state.ready()) << "a stream session is ready only with samples";

  TciReceiverState withArguments(tciSpotSetup());
  EXPECT_EQ(feed(withArguments, "READY:1;READY ;"),
            (std::vector{TciCommandEffect::None, TciCommandEffect::None}));
  EXPECT_FALSE(withArguments.ready());
  EXPECT_EQ(feed(withArguments, " \r\nREADY;"), std::vector{TciCommandEffect::FirstReady});
  EXPECT_TRUE(withArguments.ready());
}

// A spot session ignores every tuning command: dial, modulation and center stay empty, the channel
// count keeps its default of 2, and the revision stays 0.
TEST(TciReceiverStateCommands, SpotOnlySessionIgnoresTuning) {
  TciReceiverState state(tciSpotSetup());
  feed(state, "VFO:,0,7025000;MODULATION:,CW;DDS:,7000000;AUDIO_STREAM_CHANNELS:1;");
  EXPECT_EQ(state.dialHz(), 0);
  EXPECT_EQ(state.modulation(), "");
  EXPECT_EQ(state.centerHz(), 0);
  EXPECT_EQ(state.audioChannels(), 2);
  EXPECT_EQ(state.tuningRevision(), 0u);
}

// The argument must be exactly "1" or "2". 3, a leading or trailing space, or no argument leaves
// the count at 2.
TEST(TciReceiverStateCommands, AudioChannelsTakesExactlyOneOrTwo) {
  TciReceiverState state(tciStreamSetup(0, false, 48000));
  for (const char* ignored : {"AUDIO_STREAM_CHANNELS:3;", "AUDIO_STREAM_CHANNELS: 1;",
                              "AUDIO_STREAM_CHANNELS:1 ;", "AUDIO_STREAM_CHANNELS;"}) {
    feed(state, ignored);
    EXPECT_EQ(state.audioChannels(), 2) << ignored;
  }
  feed(state, "audio_stream_channels:1;");
  EXPECT_EQ(state.audioChannels(), 1);
  feed(state, "AUDIO_STREAM_CHANNELS:2;");
  EXPECT_EQ(state.audioChannels(), 2);
}

// Expected state after the step's message, applied on top of all earlier steps.
struct TuningStep {
  std::string message;
  RadioHz centerHz;
  RadioHz dialHz;
  std::string modulation;
  std::uint64_t revision;
};

// Takes the state by value and feeds the steps in order, so each expectation is cumulative.
void runTuning(TciReceiverState state, const std::vector<TuningStep>& steps) {
  for (const TuningStep& step : steps) {
    feed(state, step.message);
    EXPECT_EQ(state.centerHz(), step.centerHz) << step.message;
    EXPECT_EQ(state.dialHz(), step.dialHz) << step.message;
    EXPECT_EQ(state.modulation(), step.modulation) << step.message;
    EXPECT_EQ(state.tuningRevision(), step.revision) << step.message;
  }
}

// On receiver 0 audio, MODULATION is stored uppercase, and the revision rises only on a real
// change (1, then 4). Only VFO channel 0 of receiver 0 counts, and a missing ";", "+", a fraction,
// 0, a space or missing fields are rejected. 100000000000 is accepted but 100000000001 is not. DDS
// leaves center at 0 in an audio session.
TEST(TciReceiverStateCommands, AudioSessionFollowsModeAndVfoAOfItsReceiver) {
  runTuning(TciReceiverState(tciStreamSetup(0, false, 12000)),
            {
                {"modulation:0,cw;", 0, 0, "CW", 1},
                {"MODULATION:0,CW;", 0, 0, "CW", 1},
                {"MODULATION:1,USB;", 0, 0, "CW", 1},
                {"vfo:0,0,7025000;", 0, 7025000, "CW", 2},
                {"VFO:0,0,7025000;", 0, 7025000, "CW", 2},
                {"VFO:0,1,7030000;", 0, 7025000, "CW", 2},
                {"VFO:1,0,7030000;", 0, 7025000, "CW", 2},
                {"VFO:0,0,7030000", 0, 7025000, "CW", 2},
                {"VFO:0,0,+7030000;VFO:0,0,7030000.5;VFO:0,0,0;VFO:0,0,100000000001;", 0, 7025000,
                 "CW", 2},
                {"VFO:0,0, 7030000;VFO:0,0;VFO:7030000;", 0, 7025000, "CW", 2},
                {"DDS:0,7000000;", 0, 7025000, "CW", 2},
                {"VFO:0,0,100000000000;", 0, 100'000'000'000, "CW", 3},
                {"MODULATION:0,usb;", 0, 100'000'000'000, "USB", 4},
                {"MODULATION:0,USB,EXTRA;MODULATION:0;", 0, 100'000'000'000, "USB", 4},
            });
}

// On I/Q receiver 1, a VFO move updates the dial without a revision or a buffer flush. MODULATION
// and DDS for receiver 0 are ignored, and repeating the same DDS changes nothing. A new DDS raises
// the revision by one and empties the buffer.
TEST(TciReceiverStateCommands, IqSessionFollowsDdsAndKeepsSamplesOnVfoMoves) {
  TciReceiverState state(tciStreamSetup(1, true, 96000));
  feed(state, "DDS:1,7000000;");
  TciTestFrameHeader header = iqHeader(0, 2);
  header.receiver = 1;
  ASSERT_EQ(state.readSamples(frame(header, int16Payload(ramp(4)))), TciFrameOutcome::Accepted);
  const std::uint64_t revision = state.tuningRevision();

  feed(state, "VFO:1,0,7012000;MODULATION:1,CW;DDS:0,14000000;");
  EXPECT_EQ(state.dialHz(), 7012000);
  EXPECT_EQ(state.modulation(), "");
  EXPECT_EQ(state.centerHz(), 7000000);
  EXPECT_EQ(state.tuningRevision(), revision);
  EXPECT_EQ(state.bufferedValues(), 4u);

  feed(state, "DDS:1,7000000;");
  EXPECT_EQ(state.tuningRevision(), revision);
  feed(state, "dds:1,14000000;");
  EXPECT_EQ(state.centerHz(), 14000000);
  EXPECT_EQ(state.tuningRevision(), revision + 1);
  EXPECT_EQ(state.bufferedValues(), 0u);
}

}  // namespace
}  // namespace kestrune
