// A channel's acquisition replay and the frames behind it, worked off over later input calls:
// the channel shows exactly what a decoder that works everything off at once shows, only later,
// and the other channels go on as if nothing waited.
#include "decoder_fixture.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

constexpr std::size_t blockSamples = 512;

// Eight stations close together in noise, starting within a tenth of a second, so that several
// channels end their acquisition in the same band frames.
std::vector<std::int16_t> eightStations() {
  const char* const texts[] = {"CQ CQ DE K1ABC K", "TEST DL1XYZ TEST", "5NN 599 TU",
                               "QRL? DE G4ABC"};
  MixSetup setup;
  setup.seconds = 7.0;
  for (std::size_t i = 0; i < 8; ++i)
    setup.stations.push_back({.text = texts[i % std::size(texts)],
                              .wpm = 24.0 + 2.0 * static_cast<double>(i),
                              .frequencyHz = 500.0 + 62.5 * static_cast<double>(i),
                              .amplitude = 0.004,
                              .phaseRadians = 0.7 * static_cast<double>(i),
                              .jitter = 0.05,
                              .startSeconds = 0.01 * static_cast<double>(i)});
  setup.noise = Noise{12.0, 0.004};
  setup.seed = 11;
  return toPcm16(synthesize(setup).samples);
}

keyloom_config bandConfig() {
  keyloom_config config = defaultConfig();
  config.high_hz = 1500.0f;
  config.max_channels = 16;
  return config;
}

// Everything a caller can read of a channel, floats as bit patterns.
std::string shown(keyloom_decoder* decoder, std::size_t index) {
  keyloom_channel ch;
  EXPECT_EQ(kl_get_channel(decoder, index, &ch), 1);
  std::string text = std::to_string(ch.id) + " " + std::to_string(ch.state) + " " +
                     std::to_string(std::bit_cast<std::uint32_t>(ch.frequency_hz)) + " " +
                     std::to_string(std::bit_cast<std::uint32_t>(ch.snr_db)) + " " +
                     std::to_string(std::bit_cast<std::uint32_t>(ch.wpm)) + " " +
                     std::to_string(std::bit_cast<std::uint32_t>(ch.probability)) + " " +
                     std::to_string(std::bit_cast<std::uint32_t>(ch.quality)) + " :";
  const keyloom_character* chars = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(kl_get_characters(decoder, ch.id, &chars, &n), 1);
  for (std::size_t k = 0; k < n; ++k)
    text += " " + std::string(1, static_cast<char>(chars[k].ch)) + std::to_string(chars[k].tag) +
            "/" + std::to_string(chars[k].position) + "/" + std::to_string(chars[k].source) + "/" +
            std::to_string(std::bit_cast<std::uint32_t>(chars[k].confidence)) + "/" +
            std::to_string(chars[k].spaces);
  return text;
}

std::uint64_t selectedId(const keyloom_decoder* decoder) {
  return decoder->selected ? decoder->selected->id : 0;
}

// The waiting frames of a channel follow the frame the search was last handed, one by one.
::testing::AssertionResult waitingInOrder(const keyloom_slot& slot) {
  const keyloom_frame_tail& head = slot.tails[slot.tail_first];
  const std::uint64_t first = head.searched ? slot.frame_number : slot.frame_number + 1;
  for (std::uint32_t k = 0; k < slot.tail_count; ++k) {
    const keyloom_frame_tail& tail = slot.tails[(slot.tail_first + k) % KL_TAIL_QUEUE];
    if (tail.frame != first + k)
      return ::testing::AssertionFailure()
             << "waiting frame " << k << " is frame " << tail.frame << ", expected " << first + k;
  }
  return ::testing::AssertionSuccess();
}

// Decodes the same input with a decoder that works every replay off within the call that begins
// it, as the immediate replay did, and one that works off one replay step per band frame, and
// compares them after every call.
class SpreadReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const keyloom_config config = bandConfig();
    atOnce.reset(kl_new(&config));
    spread.reset(kl_new(&config));
    ASSERT_TRUE(atOnce && spread);
    atOnce->call_work_limit = UINT64_MAX;
    spread->call_work_limit = 0;
    spread->frame_queue_work = 1;
  }

  // Feeds one block to both; calls check(i) for every channel index of the spread decoder.
  template <typename Check>
  void decode(Check check) {
    for (std::size_t at = 0; at < pcm.size(); at += blockSamples) {
      const std::size_t take = std::min(blockSamples, pcm.size() - at);
      ASSERT_EQ(kl_process_s16(atOnce.get(), pcm.data() + at, take), 1);
      ASSERT_EQ(kl_process_s16(spread.get(), pcm.data() + at, take), 1);
      ASSERT_EQ(atOnce->waiting_count, 0u);
      ASSERT_EQ(kl_get_channel_count(spread.get()), kl_get_channel_count(atOnce.get()));
      /* The band's own decisions never wait. */
      ASSERT_EQ(selectedId(spread.get()), selectedId(atOnce.get()))
          << "frame " << spread->frame_count;
      for (std::size_t i = 0; i < kl_get_channel_count(spread.get()); ++i) {
        ASSERT_EQ(spread->active[i]->id, atOnce->active[i]->id);
        check(i);
      }
    }
  }

  const std::vector<std::int16_t> pcm = eightStations();
  DecoderPtr atOnce;
  DecoderPtr spread;
};

TEST_F(SpreadReplay, WaitingFramesRunInOrderAndGiveTheSameTextLater) {
  std::size_t replaysWaiting = 0;
  std::size_t behind = 0;
  decode([&](std::size_t i) {
    const keyloom_slot& slot = *spread->active[i];
    if (!kl_channel_waiting(&slot)) {
      EXPECT_EQ(shown(spread.get(), i), shown(atOnce.get(), i)) << "frame " << spread->frame_count;
      return;
    }
    replaysWaiting += slot.search.replaying != 0;
    EXPECT_TRUE(waitingInOrder(slot)) << "frame " << spread->frame_count;
    EXPECT_LE(slot.frame_number, atOnce->active[i]->frame_number);
    behind += slot.frame_number < atOnce->active[i]->frame_number;
  });
  EXPECT_GT(replaysWaiting, 0u) << "no replay waited: the comparison proves nothing";
  EXPECT_GT(behind, 0u) << "no frame waited behind a replay";

  // The flush works everything off: every channel ends as it ends at once.
  ASSERT_EQ(kl_flush(atOnce.get()), 1);
  ASSERT_EQ(kl_flush(spread.get()), 1);
  EXPECT_EQ(spread->waiting_count, 0u);
  ASSERT_EQ(kl_get_channel_count(spread.get()), kl_get_channel_count(atOnce.get()));
  for (std::size_t i = 0; i < kl_get_channel_count(spread.get()); ++i)
    EXPECT_EQ(shown(spread.get(), i), shown(atOnce.get(), i));
}

TEST_F(SpreadReplay, OtherChannelsAreNotHeldBack) {
  std::size_t heldAlongside = 0;
  decode([&](std::size_t i) {
    const keyloom_slot& slot = *spread->active[i];
    if (kl_channel_waiting(&slot) || spread->waiting_count == 0) return;
    /* Another channel waits: this one has handed over the same frames as at once. */
    ++heldAlongside;
    EXPECT_EQ(slot.frame_number, atOnce->active[i]->frame_number);
    EXPECT_EQ(slot.committed.count, atOnce->active[i]->committed.count);
  });
  EXPECT_GT(heldAlongside, 0u);
}

}  // namespace
}  // namespace kestrune
