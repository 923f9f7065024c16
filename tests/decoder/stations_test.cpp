/*
 * Runs sample-fed decoders on a synthetic mix of five stations. The first test feeds 16-bit PCM in
 * blocks of 512 samples. Once all five channels appear, every block must report the same five ids
 * in ascending frequency, each within one bin of its station. It then pins one station and checks
 * that the selection queries and per-channel measures agree. The second test counts heap
 * allocations across processing, pinning, unpinning, flushing and spectrum input, and requires
 * none.
 */
#include "allocation_hook.h"
#include "decoder_fixture.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

constexpr double stationFrequencies[] = {450.0, 600.0, 750.0, 900.0, 1050.0};

// Five stations from 15 to 35 WPM across the default band, keying for the whole stretch, in noise
// at +6 dB in 500 Hz.
Mix fiveStations() {
  MixSetup setup;
  setup.seconds = 6.0;
  setup.stations = {
      {.text = "CQ CQ DE K1ABC K1ABC K", .wpm = 15.0, .frequencyHz = stationFrequencies[0]},
      {.text = "TEST DL1XYZ DL1XYZ TEST", .wpm = 20.0, .frequencyHz = stationFrequencies[1]},
      {.text = "5NN 599 TU 5NN 599 TU", .wpm = 25.0, .frequencyHz = stationFrequencies[2]},
      {.text = "QRL QRL QRL QRL QRL QRL", .wpm = 30.0, .frequencyHz = stationFrequencies[3]},
      {.text = "R TU 73 EE R TU 73 EE TEST", .wpm = 35.0, .frequencyHz = stationFrequencies[4]}};
  setup.noise = Noise{6.0, 0.25};
  setup.seed = 1;
  return synthesize(setup);
}

// Snapshots every channel in index order. A failed get fails the test and leaves that entry
// value-initialised.
std::vector<keyloom_channel> channels(const keyloom_decoder* decoder) {
  std::vector<keyloom_channel> out(kl_get_channel_count(decoder));
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(kl_get_channel(decoder, i, &out[i]), 1);
  return out;
}

}  // namespace

TEST(Stations, FiveKeyedStationsGiveFiveSteadyChannelsInFrequencyOrder) {
  const Mix mix = fiveStations();
  const std::vector<std::int16_t> pcm = toPcm16(mix.samples);
  DecoderPtr decoder(kl_new(nullptr));
  const std::size_t block = 512;
  std::vector<std::uint64_t> ids;
  for (std::size_t at = 0; at < pcm.size(); at += block) {
    // The last block takes whatever samples remain.
    const std::size_t take = std::min(block, pcm.size() - at);
    ASSERT_EQ(kl_process_s16(decoder.get(), pcm.data() + at, take), 1);
    const std::vector<keyloom_channel> found = channels(decoder.get());
    // Blocks before all five channels first appear are skipped. After that, exactly five must be
    // present in every block.
    if (ids.empty() && found.size() < 5) continue;
    ASSERT_EQ(found.size(), 5u) << "frame " << kl_get_frame_count(decoder.get());
    std::vector<std::uint64_t> now;
    for (std::size_t i = 0; i < found.size(); ++i) {
      now.push_back(found[i].id);
      // Channel i is compared with station i, so the channels must be listed in ascending
      // frequency.
      EXPECT_LE(std::fabs(found[i].frequency_hz - stationFrequencies[i]), decoder->geometry.bin_hz)
          << "channel " << i << " at frame " << kl_get_frame_count(decoder.get());
    }
    if (ids.empty()) ids = now;
    // The ids seen in the first complete block must hold for the rest of the stretch.
    ASSERT_EQ(now, ids) << "frame " << kl_get_frame_count(decoder.get());
  }

  // Pinning a station's frequency selects its channel; the selection queries report it.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), static_cast<float>(stationFrequencies[2]) + 3.0f), 1);
  const std::vector<keyloom_channel> pinned = channels(decoder.get());
  ASSERT_EQ(pinned.size(), 5u);
  EXPECT_EQ(pinned[2].id, ids[2]);
  EXPECT_EQ(kl_get_frequency(decoder.get()), pinned[2].frequency_hz);
  EXPECT_EQ(kl_get_snr(decoder.get()), pinned[2].snr_db);
  EXPECT_EQ(kl_get_wpm(decoder.get()), pinned[2].wpm);
  EXPECT_EQ(kl_get_state(decoder.get()), pinned[2].state);
  EXPECT_TRUE(pinned[2].state == KL_STATE_LOCKED_PAUSED ||
              pinned[2].state == KL_STATE_LOCKED_DECODING);

  for (const keyloom_channel& channel : channels(decoder.get())) {
    SCOPED_TRACE(channel.id);
    EXPECT_GT(channel.snr_db, 0.0f) << "a keyed station stands above the noise";
    EXPECT_TRUE(std::isfinite(channel.snr_db));
    EXPECT_GT(channel.quality, 1.3f);
    EXPECT_GE(channel.probability, 5e-05f);
    EXPECT_LE(channel.probability, 0.99995f);
    EXPECT_GT(channel.wpm, 5.0f);
    const keyloom_character* records = nullptr;
    // The count is seeded with 99 so that a call which never writes it is unlikely to pass.
    std::size_t count = 99;
    ASSERT_EQ(kl_get_characters(decoder.get(), channel.id, &records, &count), 1);
    EXPECT_EQ(count, channel.character_count);
  }
}

TEST(Stations, ChannelWorkAllocatesNothing) {
  // When the hook is not built in, the test is skipped.
  if (!KESTRUNE_ALLOCATION_HOOK) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  const Mix mix = fiveStations();
  keyloom_config config;
  kl_config_init(&config);
  config.max_channels = 3;  // onsets meet a full table
  DecoderPtr decoder(kl_new(&config));
  // A second decoder is fed power rows directly, so spectrum input is measured too.
  DecoderPtr spectrum(kl_new(nullptr));
  std::vector<float> row(static_cast<std::size_t>(spectrum->bins), 1.0f);

  // Counting starts only after both decoders and the row exist, so only the work that follows is
  // measured.
  startCountingAllocations();
  const std::size_t half = mix.frames / 2;
  ASSERT_EQ(kl_process(decoder.get(), mix.samples.data(), half), 1);
  // Captures a channel, or finds the table full.
  if (!kl_pin_frequency(decoder.get(), 600.0f)) {
    ASSERT_EQ(errno, ENOSPC);
  }
  ASSERT_EQ(kl_process(decoder.get(), mix.samples.data() + half, mix.frames - half), 1);
  ASSERT_EQ(kl_unpin_frequency(decoder.get()), 1);
  ASSERT_EQ(kl_flush(decoder.get()), 1);
  for (int frame = 0; frame < 300; ++frame) {
    // Tones at bins 40 and 43 switch on together at frame 20. The spectrum decoder is expected to
    // end with a single channel.
    row[40] = frame >= 20 ? 1000.0f : 1.0f;
    row[43] = frame >= 20 ? 1000.0f : 1.0f;
    ASSERT_EQ(kl_process_spectrum(spectrum.get(), row.data(), row.size()), 1);
  }
  const AllocationCounts counts = stopCountingAllocations();

  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 3u) << "the work was done";
  EXPECT_EQ(kl_get_channel_count(spectrum.get()), 1u);
}

}  // namespace kestrune
