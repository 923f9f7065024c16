/*
 * Tests the per-channel signal stage. They check the key-down probability against a synthesized
 * keyer envelope and its clamp on silent, empty and extreme input. They also cover how the channel
 * bin follows a drifting tone, the channel state timings, and how a retired slot is cleared for
 * reuse. Channels come from pinning a frequency in a sample-fed decoder, or from SpectrumBand
 * rows, where watch pins and then unpins a bin so the channel exists unlocked before any frame.
 * Timings are given in nominal frames, converted with nominalFrames, and checked at hops 510 and
 * 240.
 */
#include "spectrum_band.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

// These are the bounds the key-down probability is expected to stay within. The stations test
// checks the same values.
constexpr float probabilityFloor = 5e-05f;
constexpr float probabilityCeiling = 0.99995f;

keyloom_config withHop(std::uint64_t hop) {
  keyloom_config config = defaultConfig();
  config.hop = hop;
  return config;
}

bool finiteEntry(const keyloom_features& f) {
  // Any NaN or infinity among the listed measures of an entry fails the check.
  for (float v : {f.amplitude, f.peak_excess, f.peak_clean, f.contrast_near, f.threshold_base,
                  f.contrast_wide, f.threshold})
    if (!std::isfinite(v)) return false;
  return true;
}

const keyloom_features& entry(const keyloom_slot& slot, int age) {
  // Age counts ring positions from feature_index and wraps at KL_FEATURE_RING. The tests read age
  // 0 as the current entry and age 1 as the one before it.
  return slot.features[(slot.feature_index + age) % KL_FEATURE_RING];
}

// Starts an unlocked channel at a bin before the first frame, so that it processes every frame.
keyloom_slot* watch(SpectrumBand& band, int bin) {
  // Pinning creates the channel and unpinning leaves it unlocked. Because the band starts empty,
  // the channel is active[0].
  EXPECT_EQ(kl_pin_frequency(band.get(), band.binHz(bin)), 1);
  EXPECT_EQ(kl_unpin_frequency(band.get()), 1);
  return band.get()->active[0];
}

}  // namespace

TEST(KeyDownProbability, FollowsTheKeyingDelayedByTheDecisionLag) {
  for (std::uint64_t hop : {510u, 240u}) {
    SCOPED_TRACE(hop);
    MixSetup setup;
    setup.stations = {{.text = "CQ CQ DE K1ABC K1ABC K",
                       .wpm = 20.0,
                       .frequencyHz = 703.125,
                       .startSeconds = 0.5}};
    setup.noise = Noise{10.0, 0.25};
    setup.seed = 11;
    const Mix mix = synthesize(setup);
    const std::vector<float>& envelope = mix.stations[0].envelope;

    const keyloom_config config = withHop(hop);
    DecoderPtr decoder(kl_new(&config));
    ASSERT_EQ(kl_pin_frequency(decoder.get(), 703.125f), 1);
    // The decision for a frame is made K(23) frames later; a frame's window is centred half
    // a window before its last sample.
    const auto lag = static_cast<std::int64_t>(nominalFrames(23, *decoder));
    const auto halfWindow = static_cast<std::int64_t>(decoder->geometry.fft_size / 2);
    std::size_t agree = 0;
    std::size_t total = 0;
    for (std::size_t at = 0; at + hop <= mix.frames; at += hop) {
      ASSERT_EQ(kl_process(decoder.get(), mix.samples.data() + at, hop), 1);
      const auto frame = static_cast<std::int64_t>(kl_get_frame_count(decoder.get()));
      // This maps the frame being decided back to a sample index. If lag were 20 and the window
      // 1024 samples, frame 100 at hop 510 would give 80 × 510 − 512 = 40288.
      const std::int64_t centre = (frame - lag) * static_cast<std::int64_t>(hop) - halfWindow;
      // Early frames whose centre falls before the first sample have no envelope to compare with.
      if (centre < 0) continue;
      keyloom_channel channel{};
      ASSERT_EQ(kl_get_channel(decoder.get(), 0, &channel), 1);
      ASSERT_EQ(channel.id, 1u);
      // A frame agrees when the probability and the envelope fall on the same side of 0.5.
      agree += (channel.probability > 0.5f) == (envelope[static_cast<std::size_t>(centre)] > 0.5f);
      ++total;
    }
    EXPECT_GE(static_cast<double>(agree), 0.95 * static_cast<double>(total))
        << agree << " of " << total;
  }
}

TEST(KeyDownProbability, StaysInsideItsClampWithoutSignal) {
  enum class Input { SampleSilence, ZeroRows, PowerElsewhere };
  const struct {
    const char* label;
    Input input;
  } cases[] = {
      {"silent samples", Input::SampleSilence},
      {"all-zero rows", Input::ZeroRows},
      {"power only far from the channel", Input::PowerElsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpectrumBand band;
    keyloom_slot* slot = watch(band, 40);
    std::vector<float> row(static_cast<std::size_t>(band.get()->bins), 0.0f);
    // Power sits in bins 100 to 110, far from the watched bin 40. Only the PowerElsewhere case
    // feeds this row.
    for (std::size_t bin = 100; bin <= 110; ++bin) row[bin] = 5.0f;
    const std::vector<float> hop(band.get()->geometry.hop, 0.0f);
    // Twice silence_limit frames reach the hold and then keep it for as long again.
    const int frames = 2 * band.get()->silence_limit;
    for (int frame = 0; frame < frames; ++frame) {
      if (c.input == Input::SampleSilence)
        ASSERT_EQ(kl_process(band.get(), hop.data(), hop.size()), 1);
      else
        ASSERT_EQ(kl_process_spectrum(
                      band.get(), c.input == Input::ZeroRows ? hop.data() : row.data(), row.size()),
                  1);
      // Frames before the channel has processed one carry no probability yet.
      if (slot->frame_number == 0) continue;
      ASSERT_GE(slot->probability, probabilityFloor);
      // Without signal the probability must stay near its floor, below 1%.
      ASSERT_LT(slot->probability, 0.01f);
      ASSERT_TRUE(finiteEntry(entry(*slot, 0))) << "frame " << frame;
      ASSERT_TRUE(std::isfinite(slot->noise) && std::isfinite(slot->level) &&
                  std::isfinite(slot->snr_mean));
    }
    EXPECT_EQ(slot->signal_flag, 0);
    // Only input with no power anywhere is expected to drive idle_frames to silence_limit, where
    // it stops.
    if (c.input != Input::PowerElsewhere) {
      ASSERT_EQ(slot->idle_frames, band.get()->silence_limit) << "long enough to hold";
      const keyloom_features& now = entry(*slot, 0);
      const keyloom_features& before = entry(*slot, 1);
      // The bytes up to threshold_base are compared, so every measure laid out before it must
      // repeat exactly. contrast_wide is compared on its own.
      EXPECT_EQ(std::memcmp(&now, &before, offsetof(keyloom_features, threshold_base)), 0)
          << "a held entry repeats the measures";
      EXPECT_EQ(now.contrast_wide, before.contrast_wide);
    }
  }
}

TEST(KeyDownProbability, StaysInsideItsClampOnTheStrongestRows) {
  SpectrumBand band;
  keyloom_slot* slot = watch(band, 60);
  // Fifty flat frames settle the channel before a tone near the largest float tests the upper
  // clamp.
  band.run(50);
  band.tone(60, 3.0e38f);
  for (int frame = 0; frame < 100; ++frame) {
    band.run(1);
    ASSERT_GE(slot->probability, probabilityFloor);
    // The upper bound is inclusive here, so the probability may reach the ceiling itself.
    ASSERT_LE(slot->probability, probabilityCeiling);
  }
}

TEST(SignalTracking, FollowsADriftWithinTheChannelRange) {
  SpectrumBand band;
  keyloom_slot* slot = watch(band, 50);
  band.tone(50);
  band.run(100);
  band.quiet(50);
  // The tone moves one bin up after 50 has been quiet, leaving the channel a one-bin step to
  // follow.
  band.tone(51);
  // The smoothed offset 1 - 0.97^n passes half a bin at the 23rd frame.
  band.run(22);
  EXPECT_EQ(slot->bin, 50);
  band.run(1);
  EXPECT_EQ(slot->bin, 51);
  band.run(100);
  EXPECT_EQ(slot->bin, 51);

  SpectrumBand edge;
  keyloom_slot* low = watch(edge, 12);
  // Both tones stay on, and the channel settles on 10 rather than 8.
  edge.tone(10);
  edge.tone(8);
  edge.run(200);
  EXPECT_EQ(low->bin, 10) << "follows down to the lowest channel bin and no further";
}

TEST(ChannelStates, TimingsScaleWithTheHop) {
  for (std::uint64_t hop : {510u, 240u}) {
    SCOPED_TRACE(hop);
    const keyloom_config config = withHop(hop);

    // A quiet new channel is retired after K(500) frames and removed the frame after.
    {
      SpectrumBand band(config);
      keyloom_slot* slot = watch(band, 60);
      const auto k500 = static_cast<std::uint64_t>(nominalFrames(500, *band.get()));
      // The slot is retired one frame after K(500) silent frames. ids still lists it on that frame
      // and drops it on the next.
      band.runSilent(k500);
      EXPECT_EQ(slot->state, KL_SLOT_NEW);
      band.runSilent(1);
      EXPECT_EQ(slot->state, KL_SLOT_RETIRED);
      EXPECT_EQ(band.ids().size(), 1u);
      band.runSilent(1);
      EXPECT_TRUE(band.ids().empty());
    }

    // A steady signal that never converges is undecoded after K(500) frames, and retired
    // K(200) frames later unless pinned.
    for (bool pin : {false, true}) {
      SCOPED_TRACE(pin ? "pinned when undecoded" : "left alone");
      SpectrumBand band(config);
      keyloom_slot* slot = watch(band, 60);
      const auto k500 = static_cast<std::uint64_t>(nominalFrames(500, *band.get()));
      const auto k200 = static_cast<std::uint64_t>(nominalFrames(200, *band.get()));
      band.tone(60);
      std::uint64_t flagChanged = 0;
      int flag = 0;
      // Steps one frame at a time and records the frame at which signal_flag last changed. This
      // runs until the slot leaves KL_SLOT_NEW or 4 × K(500) frames pass.
      while (slot->state == KL_SLOT_NEW && band.frame() < 4 * k500) {
        band.run(1);
        if (slot->signal_flag != flag) {
          flag = slot->signal_flag;
          flagChanged = band.frame();
        }
      }
      ASSERT_EQ(flag, 1);
      EXPECT_EQ(slot->state, KL_SLOT_UNDECODED);
      // The undecoded state comes K(500)+1 frames after the flag rose. With the flag rising at
      // frame 30 and K(500) = 500, that is frame 531.
      EXPECT_EQ(band.frame(), flagChanged + k500 + 1);
      if (pin) {
        // Pinning the undecoded channel's own bin turns it to decoding within a frame and keeps it
        // past 2 × K(200).
        ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(slot->bin)), 1);
        band.run(1);
        EXPECT_EQ(slot->state, KL_SLOT_DECODING);
        band.run(2 * k200);
        EXPECT_EQ(band.ids().size(), 1u);
      } else {
        band.run(k200);
        EXPECT_EQ(slot->state, KL_SLOT_UNDECODED);
        band.run(1);
        EXPECT_EQ(slot->state, KL_SLOT_RETIRED);
        band.run(1);
        EXPECT_TRUE(band.ids().empty());
      }
    }

    // A pinned channel decodes at once and is never retired, however long it stays silent;
    // it reports decoding for K(140) frames. Unpinned, a decoding channel without characters
    // is retired after K(1000) frames.
    for (bool unpin : {false, true}) {
      SCOPED_TRACE(unpin ? "unpinned" : "pinned");
      SpectrumBand band(config);
      ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(60)), 1);
      keyloom_slot* slot = band.get()->active[0];
      const auto k140 = static_cast<std::uint64_t>(nominalFrames(140, *band.get()));
      const auto k1000 = static_cast<std::uint64_t>(nominalFrames(1000, *band.get()));
      band.runSilent(1);
      EXPECT_EQ(slot->state, KL_SLOT_DECODING);
      if (unpin) {
        ASSERT_EQ(kl_unpin_frequency(band.get()), 1);
      }
      const keyloom_state decoding = unpin ? KL_STATE_DECODING : KL_STATE_LOCKED_DECODING;
      const keyloom_state paused = unpin ? KL_STATE_PAUSED : KL_STATE_LOCKED_PAUSED;
      // After the first frame, K(140)−1 more frames reach frame K(140), the last reported as
      // decoding. The next frame reports paused.
      band.runSilent(k140 - 1);
      EXPECT_EQ(kl_get_state(band.get()), decoding);
      band.runSilent(1);
      EXPECT_EQ(kl_get_state(band.get()), paused);
      // Runs up to frame K(1000)+1 from wherever the count stands. The slot still decodes there
      // and, when unpinned, retires on the next frame.
      band.runSilent(k1000 + 1 - band.frame());
      EXPECT_EQ(slot->state, KL_SLOT_DECODING);
      band.runSilent(1);
      if (unpin) {
        EXPECT_EQ(slot->state, KL_SLOT_RETIRED);
        band.runSilent(1);
        EXPECT_TRUE(band.ids().empty());
      } else {
        band.runSilent(k1000);
        EXPECT_EQ(slot->state, KL_SLOT_DECODING);
        EXPECT_EQ(band.ids().size(), 1u);
      }
    }
  }
}

TEST(ChannelStart, FiltersScaleWithTheHopAndAReusedSlotStartsAfresh) {
  const struct {
    std::uint64_t hop;
    // Window lengths at hop 240 are roughly 2.1 times those at 510, matching the nominal-frame
    // scale.
    std::vector<int> windows;  // floor peak, floor valley, level, quality, threshold peak,
                               // threshold mean, peak floor
  } cases[] = {
      {510, {11, 51, 71, 141, 17, 9, 111}},
      {240, {23, 108, 151, 300, 36, 19, 236}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hop);
    keyloom_config config = withHop(c.hop);
    // With a single channel, the next pin has to reuse the retired slot.
    config.max_channels = 1;
    SpectrumBand band(config);
    keyloom_slot* slot = watch(band, 60);
    const std::vector<int> windows = {slot->floor_peak.window,     slot->floor_valley.window,
                                      slot->level_window.window,   slot->quality_window.window,
                                      slot->threshold_peak.window, slot->threshold_mean.window,
                                      slot->peak_floor.window};
    EXPECT_EQ(windows, c.windows);

    band.tone(60);
    band.run(100);
    // Stale list counts and a forced retirement give the reuse something to clear. The retired
    // slot is removed on the next frame.
    slot->committed.count = 3;
    slot->display.count = 4;
    slot->state = KL_SLOT_RETIRED;
    band.run(1);
    ASSERT_TRUE(band.ids().empty());
    ASSERT_EQ(kl_pin_frequency(band.get(), band.binHz(30)), 1);
    ASSERT_EQ(band.get()->active[0], slot) << "the only slot is used again";
    // Ids keep counting up across reuse rather than restarting.
    EXPECT_EQ(slot->id, 2u);
    EXPECT_EQ(slot->bin, 30);
    EXPECT_EQ(slot->committed.count, 0u);
    EXPECT_EQ(slot->display.count, 0u);
    EXPECT_EQ(slot->snr_count, 0);
    EXPECT_EQ(slot->search_snr_count, 0);
    EXPECT_EQ(slot->strength, 0.0f);
    EXPECT_EQ(slot->frame_number, 0u);
    EXPECT_EQ(slot->stats.acquiring, 1);
    EXPECT_EQ(slot->level_window.index, 0);
    // The creation frame is the frame count at the time of the pin.
    EXPECT_EQ(slot->created_frame, band.frame());
  }
}

}  // namespace kestrune
