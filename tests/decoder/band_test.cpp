/*
 * Tests the band-wide channel management of a decoder fed spectrum rows. It covers onsets that
 * create channels, retirement of close duplicates, eviction from a full table, pins that lock or
 * create channels, choice of the selected channel, the band median, and catch-up of new channels
 * over held rows. Most tests drive a SpectrumBand by switching on tones at bins and stepping
 * frames, then inspect the channels by bin or id. The selection test instead sets slot fields
 * directly and calls kl_band_select.
 */
#include "spectrum_band.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;

namespace {

// Tones switched on at this frame are found as onsets one frame later (the rise must hold for
// two frames), well after the warm-up.
constexpr std::uint64_t toneStart = 21;
// Tones switched on at frame 21 yield their first channels at frame 22.
constexpr std::uint64_t firstChannelFrame = toneStart + 1;

// Only max_channels differs from the defaults, and the eviction and pin tests use 1, 2 and 3.
keyloom_config withChannels(std::uint64_t maxChannels) {
  keyloom_config config = defaultConfig();
  config.max_channels = maxChannels;
  return config;
}

}  // namespace

TEST(BandOnsets, CloseOnsetsMakeOneChannelAndDuplicatesAreRetired) {
  const struct {
    const char* label;
    int spacing;
    std::vector<int> started;
    std::vector<int> afterDeduplication;
  } cases[] = {
      // The new channel's mask clears the upper mark.
      {"two bins apart", 2, {50}, {50}},
      // Equal channels: the lower one loses.
      {"three bins apart", 3, {50, 53}, {53}},
      {"four bins apart", 4, {50, 54}, {50, 54}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpectrumBand band;
    // runUntil(20) followed by tone() makes frame 21 the first frame that carries the tones.
    band.runUntil(toneStart - 1);
    band.tone(50);
    band.tone(50 + c.spacing);
    band.run(1);
    EXPECT_TRUE(band.ids().empty()) << "a rise must hold for two frames";
    band.run(1);
    EXPECT_EQ(band.bins(), c.started);
    // The duplicate check runs on median_period frames: the list is unchanged up to the frame
    // before it and deduplicated on that frame.
    const auto period = static_cast<std::uint64_t>(band.get()->median_period);
    band.runUntil(period - 1);
    EXPECT_EQ(band.bins(), c.started);
    band.run(1);
    EXPECT_EQ(band.bins(), c.afterDeduplication)
        << "retired at the next period and removed at once";
  }
}

TEST(BandOnsets, ARunOfEqualPeaksMarksEverySecondBinFromBelow) {
  // Tones of equal power on adjacent bins give equal contrasts (the reference bins five away
  // lie outside the run): the first bin of the run is a peak, the next is skipped, and so on.
  // A new channel's mask then clears the marks up to two bins above it. Runs across bin 64
  // cross a word of the marks.
  const struct {
    const char* label;
    int first;
    int length;
    std::vector<int> started;
  } cases[] = {
      {"two bins", 50, 2, {50}},
      {"four bins", 50, 4, {50}},
      {"five bins", 50, 5, {50, 54}},
      {"five bins from an even bin across 64", 62, 5, {62, 66}},
      {"five bins from an odd bin across 64", 63, 5, {63, 67}},
      {"two bins either side of 64", 63, 2, {63}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpectrumBand band;
    band.runUntil(toneStart - 1);
    // For example, five equal bins from 50 peak at 50, 52 and 54. The channel at 50 masks marks up
    // to 52, which leaves channels at {50, 54}. Four bins peak at 50 and 52 only, which leaves
    // {50}.
    for (int bin = c.first; bin < c.first + c.length; ++bin) band.tone(bin);
    band.run(2);
    EXPECT_EQ(band.bins(), c.started);
  }
}

TEST(BandOnsets, PeaksWaitForTheWarmUpAndASteadyBandStartsNothing) {
  SpectrumBand band;
  // These tones are on from the first frame, so no bin ever rises against its own history.
  band.tone(40);
  band.tone(90);
  band.run(200);
  EXPECT_TRUE(band.ids().empty()) << "tones present from the first frame never rise";

  SpectrumBand early;
  // A tone on from frame 5 holds its rise during the warm-up but is only reported at frame 9.
  early.runUntil(4);
  early.tone(40);
  early.runUntil(8);
  EXPECT_TRUE(early.ids().empty()) << "no peak during the warm-up";
  early.run(1);
  EXPECT_EQ(early.bins(), std::vector<int>{40});
}

TEST(BandOnsets, ChannelListStaysInFrequencyOrderWithStableIds) {
  SpectrumBand band;
  band.runUntil(toneStart - 1);
  for (int bin : {90, 30, 60}) band.tone(bin);
  band.run(2);
  ASSERT_EQ(band.bins(), (std::vector<int>{30, 60, 90}));
  const std::vector<std::uint64_t> ids = band.ids();
  // Ids follow onset order, and onsets are taken from the lowest bin up: 30→1, 60→2, 90→3, and
  // later 15→4, 110→5. The list stays sorted by frequency while each id keeps its channel.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}))
      << "onsets are taken from the lowest bin up";

  band.tone(110);
  band.tone(15);
  band.run(2);
  EXPECT_EQ(band.bins(), (std::vector<int>{15, 30, 60, 90, 110}));
  EXPECT_EQ(band.ids(), (std::vector<std::uint64_t>{4, 1, 2, 3, 5}));
  band.run(100);
  EXPECT_EQ(band.ids(), (std::vector<std::uint64_t>{4, 1, 2, 3, 5}));
  // Reported frequencies must strictly ascend through the channel list.
  for (std::size_t i = 1; i < band.ids().size(); ++i) {
    keyloom_channel lower{};
    keyloom_channel upper{};
    ASSERT_EQ(kl_get_channel(band.get(), i - 1, &lower), 1);
    ASSERT_EQ(kl_get_channel(band.get(), i, &upper), 1);
    EXPECT_LT(lower.frequency_hz, upper.frequency_hz);
  }
}

TEST(BandEviction, AFullTableReplacesOnlyAChannelThatShowedNothing) {
  using Prepare = void (*)(keyloom_decoder*, keyloom_slot*);
  const struct {
    const char* label;
    Prepare prepare;
    std::uint64_t newToneStart;
    bool replaced;
  } cases[] = {
      {"new, old enough, nothing shown", [](keyloom_decoder*, keyloom_slot*) {}, 130, true},
      {"undecoded", [](keyloom_decoder*, keyloom_slot* s) { s->state = KL_SLOT_UNDECODED; }, 130,
       true},
      {"too young", [](keyloom_decoder*, keyloom_slot*) {}, 100, false},
      {"decoding", [](keyloom_decoder*, keyloom_slot* s) { s->state = KL_SLOT_DECODING; }, 130,
       false},
      {"characters committed", [](keyloom_decoder*, keyloom_slot* s) { s->committed.count = 1; },
       130, false},
      {"characters shown", [](keyloom_decoder*, keyloom_slot* s) { s->display.count = 1; }, 130,
       false},
      {"a character emitted", [](keyloom_decoder*, keyloom_slot* s) { s->last_emit_frame = 5; },
       130, false},
      {"pinned",
       [](keyloom_decoder* d, keyloom_slot* s) {
         // The pin is placed at the slot's own centre, first_bin_hz + bin × bin_hz, so it locks
         // this channel rather than starting another.
         ASSERT_EQ(kl_pin_frequency(d, d->geometry.first_bin_hz +
                                           static_cast<float>(s->bin) * d->geometry.bin_hz),
                   1);
       },
       130, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpectrumBand band(withChannels(1));
    band.runUntil(toneStart - 1);
    band.tone(40);
    band.run(2);
    ASSERT_EQ(band.ids(), std::vector<std::uint64_t>{1});
    band.runUntil(c.newToneStart - 1);
    band.tone(90);
    // Prepared before every frame: the channel's own frames rebuild its lists.
    for (int frame = 0; frame < 10 && band.channel(1); frame++) {
      c.prepare(band.get(), band.channel(1));
      band.run(1);
    }
    if (c.replaced) {
      EXPECT_EQ(band.ids(), std::vector<std::uint64_t>{2});
      EXPECT_EQ(band.bins(), std::vector<int>{90});
    } else {
      EXPECT_EQ(band.ids(), std::vector<std::uint64_t>{1});
    }
  }
}

TEST(BandEviction, TheVictimIsTheHighestStateThenTheWeakest) {
  const struct {
    const char* label;
    keyloom_slot_state strongState;
    std::vector<int> survivors;
  } cases[] = {
      {"both new: the weaker goes", KL_SLOT_NEW, {60, 90}},
      {"an undecoded channel goes before a weaker new one", KL_SLOT_UNDECODED, {30, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpectrumBand band(withChannels(2));
    band.runUntil(toneStart - 1);
    // Bin 30 is four times weaker than bin 60, and channel 2 (bin 60) is then given strongState.
    // When both are new, the weaker 30 goes. When 60 is undecoded, its state outranks strength and
    // 60 goes.
    band.tone(30, SpectrumBand::tonePower);
    band.tone(60, 4.0f * SpectrumBand::tonePower);
    band.run(2);
    ASSERT_EQ(band.bins(), (std::vector<int>{30, 60}));
    band.runUntil(140);
    band.channel(2)->state = c.strongState;
    band.tone(90);
    band.run(3);
    EXPECT_EQ(band.bins(), c.survivors);
  }
}

TEST(BandLocks, APinnedChannelWinsEveryDuplicatePairAndIsNeverRemoved) {
  // In the three-bins-apart pair, 50 is the one that loses. Pinning it shows that the lock
  // overrides that rule.
  for (int pinnedBin : {50, 53}) {
    SCOPED_TRACE(pinnedBin);
    SpectrumBand band;
    band.runUntil(toneStart - 1);
    band.tone(50);
    band.tone(53);
    band.run(2);
    ASSERT_EQ(band.bins(), (std::vector<int>{50, 53}));
    ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(pinnedBin)), 1);
    band.runUntil(static_cast<std::uint64_t>(band.get()->median_period));
    EXPECT_EQ(band.bins(), std::vector<int>{pinnedBin});
    EXPECT_TRUE(band.get()->active[0]->locked);
  }

  SpectrumBand band;
  // Pinning with no channel creates a locked one at bin 70, and it persists even when forced into
  // the retired state.
  ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(70)), 1);
  band.get()->active[0]->state = KL_SLOT_RETIRED;
  band.run(50);
  EXPECT_EQ(band.bins(), std::vector<int>{70}) << "a retired locked channel stays";
  ASSERT_EQ(kl_unpin_frequency(band.get()), 1);
  band.run(1);
  EXPECT_TRUE(band.ids().empty()) << "unlocked, it is removed at the next frame";
  EXPECT_EQ(kl_get_state(band.get()), KL_STATE_ACQUIRING);
}

TEST(BandPins, PinLocksANearbyChannelOrStartsOneUntilTheTableIsFull) {
  SpectrumBand band(withChannels(3));
  band.runUntil(toneStart - 1);
  band.tone(50);
  band.run(2);
  ASSERT_EQ(band.ids(), std::vector<std::uint64_t>{1});

  // For example, 51.4 bins is 1.4 bins from channel 1 at bin 50, close enough to capture it, and
  // the reported frequency snaps to bin 50.
  ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(51) + 0.4f * band.get()->geometry.bin_hz), 1);
  EXPECT_EQ(band.ids(), std::vector<std::uint64_t>{1}) << "1.4 bins away captures the channel";
  EXPECT_TRUE(band.channel(1)->locked);
  EXPECT_EQ(kl_get_frequency(band.get()), band.binHz(50));

  // A pin far from any channel moves the lock to a new channel that is appended after the existing
  // ones.
  ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(20)), 1);
  EXPECT_EQ(band.ids(), (std::vector<std::uint64_t>{1, 2}))
      << "a new pinned channel waits at the end";
  EXPECT_FALSE(band.channel(1)->locked);
  EXPECT_TRUE(band.channel(2)->locked);
  band.run(1);
  EXPECT_EQ(band.ids(), (std::vector<std::uint64_t>{2, 1})) << "sorted by the next frame";

  ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(100)), 1);
  errno = 0;
  // With three slots full (50, 20, 100), a fourth pin fails with ENOSPC.
  EXPECT_EQ(kl_pin_frequency(band.get(), band.binHz(80)), 0);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(kl_get_frequency(band.get()), band.binHz(100)) << "the last pin stays selected";
}

TEST(BandSelection, PrefersRecentDecodingThenShownCharactersAndKeepsALock) {
  struct SlotSetup {
    keyloom_slot_state state;
    int framesInState;
    float strength;
    std::uint64_t characters;
  };
  const struct {
    const char* label;
    SlotSetup a;
    SlotSetup b;
    int selectedBefore;  // -1 none, 0 a, 1 b
    bool lockSelected;
    int expected;
  } cases[] = {
      {"recent decoding wins over shown characters",
       {KL_SLOT_DECODING, 10, 1, 0},
       {KL_SLOT_NEW, 0, 9, 3},
       -1,
       false,
       0},
      {"decoding replaces a new selection",
       {KL_SLOT_DECODING, 10, 1, 0},
       {KL_SLOT_NEW, 0, 9, 3},
       1,
       false,
       0},
      {"the stronger of two decoding",
       {KL_SLOT_DECODING, 10, 1, 0},
       {KL_SLOT_DECODING, 10, 2, 0},
       -1,
       false,
       1},
      {"not four times stronger",
       {KL_SLOT_DECODING, 10, 3.9f, 0},
       {KL_SLOT_DECODING, 500, 1, 0},
       1,
       false,
       1},
      {"more than four times stronger",
       {KL_SLOT_DECODING, 10, 4.1f, 0},
       {KL_SLOT_DECODING, 500, 1, 0},
       1,
       false,
       0},
      {"decoding long ago counts as quiet",
       {KL_SLOT_DECODING, 140, 9, 0},
       {KL_SLOT_NEW, 0, 1, 2},
       -1,
       false,
       1},
      {"shown characters do not replace a decoding selection",
       {KL_SLOT_DECODING, 500, 1, 0},
       {KL_SLOT_NEW, 0, 9, 2},
       0,
       false,
       0},
      {"nothing to show selects nothing",
       {KL_SLOT_NEW, 0, 5, 0},
       {KL_SLOT_UNDECODED, 0, 9, 0},
       -1,
       false,
       -1},
      {"a lock holds", {KL_SLOT_DECODING, 10, 100, 0}, {KL_SLOT_NEW, 0, 1, 0}, 1, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DecoderPtr decoder(kl_new(nullptr));
    // kl_channel_new places two slots at bins 40 and 80 directly, so no frames run before
    // kl_band_select.
    keyloom_slot* slots[2] = {kl_channel_new(decoder.get(), 40), kl_channel_new(decoder.get(), 80)};
    const SlotSetup setups[2] = {c.a, c.b};
    for (int i = 0; i < 2; ++i) {
      slots[i]->state = setups[i].state;
      slots[i]->frames_in_state = setups[i].framesInState;
      slots[i]->strength = setups[i].strength;
      slots[i]->committed.count = setups[i].characters;
    }
    // A selectedBefore of -1 starts with no selection, and a lock is set only on an existing
    // selection.
    decoder->selected = c.selectedBefore < 0 ? nullptr : slots[c.selectedBefore];
    if (c.lockSelected) decoder->selected->locked = 1;
    kl_band_select(decoder.get());
    EXPECT_EQ(decoder->selected, c.expected < 0 ? nullptr : slots[c.expected]);
  }
}

TEST(BandMeasures, MedianOfTheCentreBinsEveryPeriod) {
  SpectrumBand band;
  // The row is sized to the decoder's bin count, so the values run from bins down to 1.
  std::vector<float> row(static_cast<std::size_t>(band.get()->bins));
  for (std::size_t i = 0; i < row.size(); ++i)
    row[i] = static_cast<float>(row.size() - i);  // descending, so the sort has work to do
  band.setRow(row);
  const auto period = static_cast<std::uint64_t>(band.get()->median_period);
  band.runUntil(period - 1);
  // Before the first period the median has never been measured, so it is still 0.
  EXPECT_EQ(band.get()->band_median, 0.0f);
  band.run(1);
  EXPECT_EQ(band.get()->band_median, row[83 - 20]) << "the 21st smallest of bins 44 to 83";
  band.runSilent(period);
  EXPECT_EQ(band.get()->band_median, 0.0f) << "a silent frame at the period clears it";
}

TEST(BandWork, SampleInputReachesChannelsFromTheEighthFrame) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 600.0f), 1);
  // One hop of zero samples per kl_process call.
  const std::vector<float> hop(decoder->geometry.hop, 0.0f);
  for (int frame = 1; frame <= 7; ++frame)
    ASSERT_EQ(kl_process(decoder.get(), hop.data(), hop.size()), 1);
  // Seven hops leave the pinned channel at frame 0. The eighth hop brings it straight to frame 8.
  EXPECT_EQ(decoder->active[0]->frame_number, 0u);
  ASSERT_EQ(kl_process(decoder.get(), hop.data(), hop.size()), 1);
  EXPECT_EQ(decoder->active[0]->frame_number, 8u);
}

TEST(BandWork, ANewChannelReplaysTheHistoryFourFramesAtATime) {
  SpectrumBand band;
  band.runUntil(300);
  ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(60)), 1);
  keyloom_slot* slot = band.get()->active[0];
  // For example, after 300 band frames the held history starts at frame 101, so a new channel
  // begins its replay there.
  EXPECT_EQ(slot->next_frame, 101u) << "the oldest row still held";
  band.run(1);
  EXPECT_EQ(slot->frame_number, 104u);
  band.run(65);
  // Each band frame advances the slot by four frames against the band's one: 104 + 65 × 4 = 364,
  // while the band is at 366.
  EXPECT_EQ(slot->frame_number, 364u) << "three frames gained per band frame";
  EXPECT_EQ(band.frame(), 366u);
  band.run(1);
  // 364 + 4 would pass the band's 367, so the replay stops level with the band.
  EXPECT_EQ(slot->frame_number, band.frame());
}

}  // namespace kestrune
