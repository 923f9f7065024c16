// Decoder control against the real keyloom decoder: which change a request makes, the generation
// counter, pinning, Blind mode, resets, a new capture rate and the channel list's range.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "fake_inputs.h"
#include "polled_rows.h"
#include "receiver/decoder_band.h"
#include "receiver/receiver.h"

namespace kestrune {
namespace {

using Range = std::optional<std::pair<int, int>>;

// Audio and TciAudio carry one sample per frame; every other mode is I/Q with two. That sets both
// the fake capture's channel count and the samples per frame fed in.
bool iqMode(ReceiverMode mode) {
  return mode != ReceiverMode::Audio && mode != ReceiverMode::TciAudio;
}

// Wraps a Receiver started on a FakeCapture that reads from script, so tests drive the block loop
// by filling script->samples. Members are destroyed in reverse order, so the receiver goes before
// the cards and script it uses.
class DecoderReceiver {
 public:
  DecoderReceiver(ReceiverMode mode, Range range, int slots = 32, int rate = 48000)
      : script(std::make_shared<FakeCaptureScript>()) {
    receiver.start(-1, mode, range, slots, AudioSource::RecordingDevice, L"", rate,
                   std::make_unique<FakeCapture>(script, iqMode(mode) ? 2 : 1));
  }
  // Feeds `frames` frames of silence through the block loop.
  void feedSilence(std::size_t frames) {
    // Two samples per frame for I/Q, one for audio; position goes back to 0 so the capture reads
    // from the start.
    script->samples.assign(frames * (iqMode(receiver.mode) ? 2 : 1), 0);
    script->position = 0;
    // Until the capture is drained, so that the rows of the last poll that read are kept.
    ASSERT_TRUE(pollUntil(receiver, [&] {
      // position counts frames, hence the factor to compare it with the sample count.
      return script->position * (iqMode(receiver.mode) ? 2 : 1) == script->samples.size();
    }));
  }

  std::shared_ptr<FakeCaptureScript> script;
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
};

// One expected decoder configuration: rate and range go in, fftSize and the band edges come out.
struct BandCase {
  SampleKind kind;
  int rate;
  std::pair<int, int> range;
  float low;
  float high;
  std::uint64_t fftSize;
};

TEST(DecoderBand, ReachesTwelveBinsBeyondTheRangeWithinTheSpectrum) {
  // At 48000 Hz with 6144 points a bin is 7.8125 Hz and twelve bins are 93.75 Hz, so 200..1200
  // becomes 106.25..1293.75. At 8000 Hz with 1024 points the bin is again 7.8125 Hz, so the low
  // edge stops at 0 and 3990 + 93.75 stops at 4000, half the rate. I/Q bands stop at ±24000 and
  // may go below zero. At 44100 Hz the margin is twelve bins of 44100/5644 Hz.
  const BandCase cases[] = {
      {SampleKind::Audio, 48000, {200, 1200}, 106.25f, 1293.75f, 6144},
      {SampleKind::Audio, 8000, {0, 3000}, 0.0f, 3093.75f, 1024},
      {SampleKind::Audio, 8000, {100, 3990}, 6.25f, 4000.0f, 1024},
      {SampleKind::Iq, 48000, {-24000, 24000}, -24000.0f, 24000.0f, 6144},
      {SampleKind::Iq, 48000, {-1000, 1000}, -1093.75f, 1093.75f, 6144},
      {SampleKind::Iq,
       44100,
       {0, 1000},
       -12.0f * 44100.0f / 5644.0f,
       1000.0f + 12.0f * 44100.0f / 5644.0f,
       5644},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.range.first) + ".." +
                 std::to_string(c.range.second));
    // 17 comes back as max_channels; hop and wpm are expected to be 0 in every case.
    const keyloom_config config = decoderConfig(c.kind, c.rate, c.range, 17);
    EXPECT_EQ(config.sample_rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(config.fft_size, c.fftSize);
    EXPECT_EQ(config.hop, 0u);
    EXPECT_EQ(config.wpm, 0.0f);
    EXPECT_EQ(config.max_channels, 17u);
    EXPECT_FLOAT_EQ(config.low_hz, c.low);
    EXPECT_FLOAT_EQ(config.high_hz, c.high);
  }
}

// Which change configureDecoder makes: none (it returns false), a new decoder, a move of the
// existing one, or its removal.
enum class Change { Nothing, Create, Retune, Delete };

struct ConfigureCase {
  const char* label;
  ReceiverMode mode;
  Range current;
  int pinHz;  // a locked channel made before the request; 0 = none
  Range range;
  int slots;
  RadioHz shiftHz;
  Change change;
};

TEST(ConfigureDecoder, CreatesRetunesDeletesOrLeavesTheDecoder) {
  const ReceiverMode iq = ReceiverMode::TciIq;
  const ReceiverMode audio = ReceiverMode::Audio;
  // With a shift and the same slots, an I/Q decoder is retuned when its moved band meets the asked
  // range. It is left alone when it moves out with the same range, and recreated for a new range
  // it misses. Without a shift, a new range recreates it. A new slot count recreates it, or with
  // no range counts as a delete. No range deletes; Audio ignores the shift.
  const ConfigureCase cases[] = {
      {"iq same range moved inside", iq, {{0, 1000}}, 300, {{0, 1000}}, 32, 500, Change::Retune},
      {"iq moved down", iq, {{-500, 500}}, 300, {{-500, 500}}, 32, -300, Change::Retune},
      {"iq new range overlapping", iq, {{0, 1000}}, 300, {{200, 1500}}, 32, 500, Change::Retune},
      {"iq moved out, same range", iq, {{0, 1000}}, 300, {{0, 1000}}, 32, 5000, Change::Nothing},
      {"iq moved out, new range", iq, {{0, 1000}}, 300, {{2000, 3000}}, 32, 5000, Change::Create},
      {"iq moved, new slot count", iq, {{0, 1000}}, 300, {{0, 1000}}, 16, 500, Change::Create},
      {"iq moved, no range", iq, {{0, 1000}}, 300, std::nullopt, 32, 500, Change::Delete},
      {"iq same, no shift", iq, {{0, 1000}}, 300, {{0, 1000}}, 32, 0, Change::Nothing},
      {"iq new range, no shift", iq, {{0, 1000}}, 300, {{0, 2000}}, 32, 0, Change::Create},
      {"iq none, moved, same slots", iq, std::nullopt, 0, std::nullopt, 32, 500, Change::Nothing},
      {"iq none, moved, new slots", iq, std::nullopt, 0, std::nullopt, 8, 500, Change::Delete},
      {"iq none, moved, range", iq, std::nullopt, 0, {{0, 1000}}, 32, 500, Change::Create},
      {"audio shift ignored", audio, {{200, 1200}}, 700, {{200, 1200}}, 32, 500, Change::Nothing},
      {"audio new range", audio, {{200, 1200}}, 700, {{300, 1200}}, 32, 500, Change::Create},
      {"audio new slots", audio, {{200, 1200}}, 700, {{200, 1200}}, 4, 0, Change::Create},
      {"audio no range", audio, {{200, 1200}}, 700, std::nullopt, 32, 0, Change::Delete},
      {"audio none", audio, std::nullopt, 0, std::nullopt, 32, 0, Change::Nothing},
      {"audio none, new slots", audio, std::nullopt, 0, std::nullopt, 16, 0, Change::Delete},
      {"audio none, range", audio, std::nullopt, 0, {{200, 1200}}, 32, 0, Change::Create},
  };
  for (const ConfigureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh receiver per case, started on c.current with the helper's default of 32 slots.
    DecoderReceiver d(c.mode, c.current);
    Receiver& r = d.receiver;
    std::uint64_t pinned = 0;
    if (c.pinHz != 0) {
      // A non-zero id means the lock took. The one locked channel then shows whether the same
      // decoder survives.
      pinned = r.pinDecoder(c.pinHz);
      ASSERT_NE(pinned, 0u);
    }
    const std::vector<Channel> before = r.channels();
    ASSERT_EQ(before.size(), c.pinHz != 0 ? 1u : 0u);
    // Rows of the current poll; a retune drops them.
    d.feedSilence(8 * 512);
    ASSERT_FALSE(r.scopeRows.empty());
    const std::uint64_t generation = r.generation;

    // The checks below expect the generation to rise only for Create and Delete, and the stored
    // range and slots to change unless nothing happened. They also expect rows to be dropped only
    // by a retune.
    const bool changed = r.configureDecoder(c.range, c.slots, c.shiftHz);

    EXPECT_EQ(changed, c.change != Change::Nothing);
    const bool raised = c.change == Change::Create || c.change == Change::Delete;
    EXPECT_EQ(r.generation, generation + (raised ? 1 : 0));
    EXPECT_EQ(r.decodeRange, c.change == Change::Nothing ? c.current : c.range);
    EXPECT_EQ(r.decoder.has_value(), r.decodeRange.has_value());
    // 32 is the slot count every receiver here started with.
    EXPECT_EQ(r.maxChannels, c.change == Change::Nothing ? 32 : c.slots);
    EXPECT_EQ(r.scopeRows.empty(), c.change == Change::Retune);

    const std::vector<Channel> after = r.channels();
    if (c.change == Change::Retune || c.change == Change::Nothing) {
      // The same decoder: the locked channel keeps its id and follows the shift.
      const RadioHz moved = c.change == Change::Retune ? c.shiftHz : 0;
      ASSERT_EQ(after.size(), before.size());
      if (!after.empty()) {
        EXPECT_EQ(after[0].id, pinned);
        // The decoder moves its bins by whole bins of 7.8125 Hz and keeps the remainder.
        EXPECT_NEAR(after[0].frequency, before[0].frequency + moved, 8);
      }
    } else {
      // Creating or deleting the decoder drops every channel, the locked one included.
      EXPECT_TRUE(after.empty());
    }
  }
}

TEST(ConfigureDecoder, AFailedCreationKeepsTheOldDecoder) {
  DecoderReceiver d(ReceiverMode::Audio, {{200, 1200}});
  Receiver& r = d.receiver;
  const std::uint64_t pinned = r.pinDecoder(700);
  const std::uint64_t generation = r.generation;
  // Above the audio spectrum: no band is left once clipped at half the rate.
  try {
    // 30000..31000 lies wholly above 24000, half of 48000 Hz.
    r.configureDecoder({{30000, 31000}}, 32, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not initialize libkeyloom for the selected decoder range.");
  }
  // Generation, range and the locked channel are as before, so the old decoder is still the one in
  // use.
  EXPECT_EQ(r.generation, generation);
  EXPECT_EQ(r.decodeRange, (Range{{200, 1200}}));
  ASSERT_EQ(r.channels().size(), 1u);
  EXPECT_EQ(r.channels()[0].id, pinned);

  // A start whose decoder cannot be made leaves the receiver stopped.
  DecoderReceiver failed(ReceiverMode::Audio, std::nullopt);
  // Stopped first, since a start while running changes nothing, as the input tests show.
  failed.receiver.stop();
  EXPECT_THROW(failed.receiver.start(-1, ReceiverMode::Audio, {{30000, 31000}}, 32,
                                     AudioSource::RecordingDevice, L"", 48000,
                                     std::make_unique<FakeCapture>(failed.script, 1)),
               std::runtime_error);
  // Neither the new capture nor a decoder is kept after the failed start.
  EXPECT_FALSE(failed.receiver.capture);
  EXPECT_FALSE(failed.receiver.decoder);
}

TEST(ConfigureDecoder, AFailedRetuneKeepsTheRangeAndTheDecoder) {
  DecoderReceiver d(ReceiverMode::TciIq, {{0, 1000}});
  Receiver& r = d.receiver;
  const std::uint64_t pinned = r.pinDecoder(300);
  const std::uint64_t generation = r.generation;
  // An inverted range that the moved band overlaps: the decoder refuses the band.
  try {
    r.configureDecoder({{900, 200}}, 32, 100);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not shift libkeyloom to the new I/Q center.");
  }
  EXPECT_EQ(r.generation, generation);
  EXPECT_EQ(r.decodeRange, (Range{{0, 1000}}));
  const std::vector<Channel> list = r.channels();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, pinned);
  // The channel stays near 300 Hz rather than following the 100 Hz shift; 4 Hz is about half a
  // 7.8125 Hz bin.
  EXPECT_NEAR(list[0].frequency, 300, 4);
}

TEST(Generation, CountsEveryDecoderCreationDeletionAndReset) {
  DecoderReceiver d(ReceiverMode::Audio, {{200, 1200}});
  Receiver& r = d.receiver;
  std::uint64_t g = r.generation;

  // Same range and slots in Audio mode: no change, so nothing is counted.
  EXPECT_FALSE(r.configureDecoder({{200, 1200}}, 32, 0));
  EXPECT_EQ(r.generation, g);

  // Turning decoding on while it is on, or off while it is off, is not counted; each real switch
  // is.
  r.setDecoding(true);
  EXPECT_EQ(r.generation, g);
  r.setDecoding(false);
  EXPECT_EQ(r.generation, ++g);
  r.setDecoding(false);
  EXPECT_EQ(r.generation, g);

  r.setDecoding(true);
  EXPECT_EQ(r.generation, ++g);
  r.pinDecoder(700);
  ASSERT_EQ(r.channels().size(), 1u);
  d.feedSilence(8 * 512);
  ASSERT_FALSE(r.scopeRows.empty());
  // resetDecoders drops the channels but keeps the spectrum rows. reset, below, also drops rows,
  // waterfall and frame count.
  r.resetDecoders();
  EXPECT_EQ(r.generation, ++g);
  EXPECT_TRUE(r.channels().empty());
  EXPECT_FALSE(r.scopeRows.empty());

  r.pinDecoder(700);
  d.feedSilence(8 * 512);
  r.reset();
  EXPECT_EQ(r.generation, ++g);
  EXPECT_TRUE(r.channels().empty());
  EXPECT_TRUE(r.scopeRows.empty());
  EXPECT_TRUE(r.waterfallRows.empty());
  EXPECT_EQ(r.frameCount, 0u);

  // Reset and Blind mode act without a decoder too.
  r.configureDecoder(std::nullopt, 32, 0);
  // Removing the decoder counts as a deletion.
  EXPECT_EQ(r.generation, ++g);
  r.reset();
  EXPECT_EQ(r.generation, ++g);
  r.setDecoding(false);
  EXPECT_EQ(r.generation, ++g);

  // stop is counted on every call, even when the receiver is already stopped.
  r.stop();
  EXPECT_EQ(r.generation, ++g);
  r.stop();
  EXPECT_EQ(r.generation, ++g);
  // Blind mode outlives the input.
  EXPECT_FALSE(r.decoding);
}

TEST(BlindMode, HidesTheChannelsAndKeepsTheSpectrumGoing) {
  DecoderReceiver d(ReceiverMode::Audio, {{200, 1200}});
  Receiver& r = d.receiver;
  ASSERT_NE(r.pinDecoder(700), 0u);
  r.setDecoding(false);
  EXPECT_TRUE(r.channels().empty());
  // While blind, a pin is refused with 0.
  EXPECT_EQ(r.pinDecoder(700), 0u);
  d.feedSilence(8 * 512);
  // The 4096 frames still give one spectrum row with decoding off.
  EXPECT_EQ(r.scopeRows.size(), 1u);
  r.setDecoding(true);
  EXPECT_TRUE(r.channels().empty());  // the decoder was reset on the way
  EXPECT_NE(r.pinDecoder(700), 0u);
}

TEST(PinDecoder, LocksOnlyInsideTheDecodeRange) {
  DecoderReceiver d(ReceiverMode::Audio, {{500, 1500}});
  Receiver& r = d.receiver;
  // The range is half-open: 1500, its high edge, is refused and so is 499, while 500 is accepted.
  EXPECT_EQ(r.pinDecoder(1500), 0u);
  EXPECT_EQ(r.pinDecoder(499), 0u);
  EXPECT_TRUE(r.channels().empty());
  const std::uint64_t id = r.pinDecoder(500);
  // Ids start at 1 on a fresh receiver.
  EXPECT_EQ(id, 1u);
  const std::vector<Channel> list = r.channels();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, id);
  // A pinned channel is in one of the two locked states.
  EXPECT_TRUE(list[0].state == KL_STATE_LOCKED_PAUSED || list[0].state == KL_STATE_LOCKED_DECODING);
  // Unpinning keeps the channel but leaves it in an unlocked state.
  r.unpinDecoder();
  ASSERT_EQ(r.channels().size(), 1u);
  EXPECT_TRUE(r.channels()[0].state == KL_STATE_PAUSED ||
              r.channels()[0].state == KL_STATE_DECODING);

  DecoderReceiver none(ReceiverMode::Audio, std::nullopt);
  // Without a decode range the pin fails with 0, and unpinning is still allowed.
  EXPECT_EQ(none.receiver.pinDecoder(700), 0u);
  none.receiver.unpinDecoder();
}

TEST(ChannelList, LeavesOutChannelsInTheBandMargins) {
  // Decoder bins are 7.8125 Hz wide at 48000 Hz: a pin lands on the nearest bin.
  DecoderReceiver d(ReceiverMode::Audio, {{500, 1500}});
  Receiver& r = d.receiver;
  ASSERT_NE(r.pinDecoder(1497), 0u);  // bin 192: 1500.0 Hz, the range's excluded high edge
  // The pin itself succeeds, but the channel sits on the excluded edge, so the list leaves it out.
  EXPECT_TRUE(r.channels().empty());
  DecoderReceiver inside(ReceiverMode::Audio, {{500, 1500}});
  ASSERT_NE(inside.receiver.pinDecoder(1490), 0u);  // bin 191: 1492.1875 Hz
  const std::vector<Channel> list = inside.receiver.channels();
  ASSERT_EQ(list.size(), 1u);
  // 1492.1875 Hz is reported as a whole 1492.
  EXPECT_EQ(list[0].frequency, 1492);
  EXPECT_TRUE(list[0].text.empty());
  EXPECT_TRUE(list[0].spans.empty());
  EXPECT_TRUE(list[0].decodedCalls.empty());
  // A channel with nothing decoded has no text, spans, calls or accepted call, and has the plain
  // colour.
  EXPECT_EQ(list[0].color, plainChannelColor);
  EXPECT_TRUE(list[0].acceptedCall.empty());
}

TEST(UpdateCaptureSpectrum, ANewRateRebuildsTheAnalysisAndDropsTheDecoder) {
  DecoderReceiver d(ReceiverMode::SdrConsole, {{-1000, 1000}});
  Receiver& r = d.receiver;
  d.feedSilence(8 * 512);
  ASSERT_FALSE(r.scopeRows.empty());
  std::uint64_t g = r.generation;

  // A rate of 0 changes nothing: rows and generation stay.
  r.updateCaptureSpectrum({14'000'000, 0});
  EXPECT_FALSE(r.scopeRows.empty());
  EXPECT_EQ(r.generation, g);

  // The same rate, 48000, clears the spectrum rows but keeps the decoder and the generation.
  r.updateCaptureSpectrum({14'000'000, 48000});
  EXPECT_TRUE(r.scopeRows.empty());
  EXPECT_TRUE(r.decoder);
  EXPECT_EQ(r.generation, g);

  // A new rate drops the decoder and range, counted once. At 96000 Hz the analysis has 8192
  // points, a hop of 1024 and bins of 96000/8192 = 11.71875 Hz starting at -4096. The block is one
  // hop of two I/Q samples.
  r.updateCaptureSpectrum({14'000'000, 96000});
  EXPECT_EQ(r.generation, ++g);
  EXPECT_FALSE(r.decoder);
  EXPECT_FALSE(r.decodeRange);
  EXPECT_EQ(r.sampleRate, 96000);
  EXPECT_EQ(r.fftSize, 8192);
  EXPECT_EQ(r.hop, 1024);
  EXPECT_EQ(r.fullBins, (WaterfallBins{-4096, 8192, 11.71875}));
  EXPECT_EQ(r.block.size(), 2u * 1024u);

  // The main window then applies its range again, for the new rate.
  EXPECT_TRUE(r.configureDecoder({{-1000, 1000}}, 32, 0));
  // 16384 frames give a first row at 8192 and one every 1024 after: (16384 − 8192) / 1024 + 1 = 9.
  d.feedSilence(16 * 1024);
  EXPECT_EQ(r.scopeRows.size(), 9u);
}

}  // namespace
}  // namespace kestrune
