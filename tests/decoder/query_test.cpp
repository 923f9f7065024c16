/*
 * Checks the query and pin calls of the C interface: answers with no channels, the errno of each
 * refused call, how pins capture or create channels, and how a channel summary and its text come
 * from slot fields. Several tests write straight into decoder internals, such as the active slots
 * and their committed and display lists, to set exact inputs before querying. Bin n of the default
 * audio decoder lies at 203.125 + n × 7.8125 Hz.
 */
#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;

namespace {

// 203.125 is 26 × 7.8125.
constexpr float firstBinHz = 203.125f;
constexpr float binHz = 7.8125f;

// For example, bin 40 is 203.125 + 312.5 = 515.625 Hz.
float binFrequency(int bin) { return firstBinHz + static_cast<float>(bin) * binHz; }

keyloom_channel channelAt(const keyloom_decoder* decoder, std::size_t index) {
  keyloom_channel channel{};
  EXPECT_EQ(kl_get_channel(decoder, index, &channel), 1);
  return channel;
}

keyloom_character character(char ch, int spaces, std::int64_t position) {
  keyloom_character record{};
  record.ch = static_cast<std::uint8_t>(ch);
  record.position = position;
  record.spaces = spaces;
  return record;
}

void setList(keyloom_char_list& list, const std::vector<keyloom_character>& records) {
  std::copy(records.begin(), records.end(), list.records);
  list.count = records.size();
}

std::string text(const keyloom_decoder* decoder, std::uint64_t id) {
  std::size_t needed = 0;
  EXPECT_EQ(kl_get_text(decoder, id, nullptr, 0, &needed), 1);
  // The buffer is prefilled with '#', so a '\0' at the end proves the library wrote the
  // terminator.
  std::string out(needed, '#');
  EXPECT_EQ(kl_get_text(decoder, id, out.data(), out.size(), &needed), 1);
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

}  // namespace

TEST(Queries, WithoutChannels) {
  DecoderPtr decoder(kl_new(nullptr));
  // A null decoder must give the same empty answers as a decoder with no channels, without
  // failing.
  for (const keyloom_decoder* d : {static_cast<const keyloom_decoder*>(decoder.get()),
                                   static_cast<const keyloom_decoder*>(nullptr)}) {
    EXPECT_EQ(kl_get_state(d), KL_STATE_ACQUIRING);
    EXPECT_EQ(kl_get_channel_count(d), 0u);
    EXPECT_EQ(kl_get_frequency(d), -1.0f);
    EXPECT_EQ(kl_get_snr(d), -1.0f);
    EXPECT_EQ(kl_get_wpm(d), -1.0f);
    EXPECT_EQ(kl_get_frame_count(d), 0u);
  }
  keyloom_channel channel;
  errno = 0;
  EXPECT_EQ(kl_get_channel(decoder.get(), 0, &channel), 0);
  EXPECT_EQ(errno, EINVAL);

  // The pointer is preset to a non-null value and count to 99, so the test shows the call clears
  // both for an id-0 query with no channel.
  const keyloom_character* records = reinterpret_cast<const keyloom_character*>(&channel);
  std::size_t count = 99;
  EXPECT_EQ(kl_get_characters(decoder.get(), 0, &records, &count), 1);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(count, 0u);
  errno = 0;
  // A nonzero id that matches no channel is ENOENT, not EINVAL.
  EXPECT_EQ(kl_get_characters(decoder.get(), 7, &records, &count), 0);
  EXPECT_EQ(errno, ENOENT);
  // Each lambda makes one argument null; the first passes a null decoder and uses d only in a term
  // multiplied by zero.
  for (auto call : {+[](const keyloom_decoder*d, const keyloom_character**r, std::size_t*c) {
                      return kl_get_characters(nullptr, 0, r, c) + 0 * (d != nullptr);
                    },
                    +[](const keyloom_decoder*d, const keyloom_character**, std::size_t*c) {
                      return kl_get_characters(d, 0, nullptr, c);
                    },
                    +[](const keyloom_decoder*d, const keyloom_character**r, std::size_t*) {
                      return kl_get_characters(d, 0, r, nullptr);
                    }}) {
    errno = 0;
    EXPECT_EQ(call(decoder.get(), &records, &count), 0);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(Queries, TextOfAnEmptySelection) {
  DecoderPtr decoder(kl_new(nullptr));
  std::size_t needed = 0;
  // An empty text still needs one byte, for the terminator.
  EXPECT_EQ(kl_get_text(decoder.get(), 0, nullptr, 0, &needed), 1);
  EXPECT_EQ(needed, 1u);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(kl_get_text(decoder.get(), 0, buffer, 1, &needed), 1);
  EXPECT_EQ(buffer[0], '\0');
  errno = 0;
  // A real buffer of size 0 is too small and gives ENOSPC; a null buffer with a nonzero size is
  // EINVAL.
  EXPECT_EQ(kl_get_text(decoder.get(), 0, buffer, 0, &needed), 0);
  EXPECT_EQ(errno, ENOSPC);
  errno = 0;
  EXPECT_EQ(kl_get_text(decoder.get(), 0, nullptr, 4, &needed), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_get_text(decoder.get(), 0, buffer, 4, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_get_text(nullptr, 0, buffer, 4, &needed), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_get_text(decoder.get(), 3, buffer, 4, &needed), 0);
  EXPECT_EQ(errno, ENOENT);
}

// A pin within two bins of a channel moves the selection to it; three bins away it starts a new
// channel, which takes the lock and leaves the old one paused.
TEST(Pin, StartsOrCapturesChannels) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(40)), 1);
  ASSERT_EQ(kl_get_channel_count(decoder.get()), 1u);
  keyloom_channel first = channelAt(decoder.get(), 0);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.frequency_hz, binFrequency(40));
  EXPECT_EQ(first.state, KL_STATE_LOCKED_PAUSED);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_LOCKED_PAUSED);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(40));

  // 0.4 bin above the channel, and 2 bins away, capture it.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(40) + 0.4f * binHz), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(42)), 1);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 1u);

  // 3 bins away starts a new channel, which takes over the lock.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(43)), 1);
  ASSERT_EQ(kl_get_channel_count(decoder.get()), 2u);
  EXPECT_EQ(channelAt(decoder.get(), 0).state, KL_STATE_PAUSED);
  EXPECT_EQ(channelAt(decoder.get(), 1).id, 2u);
  EXPECT_EQ(channelAt(decoder.get(), 1).state, KL_STATE_LOCKED_PAUSED);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(43));
}

// Bin 42 is two bins from both 40 and 44, so the earlier channel in the list, at 40, wins.
TEST(Pin, EqualDistanceTakesTheFirstChannelInListOrder) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(40)), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(44)), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(42)), 1);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 2u);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(40));
  // Half a bin rounds to the even bin: 42.5 is bin 42, two from 40 and 44 again.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(42) + 0.5f * binHz), 1);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(40));
  // 43.5 bins rounds to the even bin 44, which is that channel's own bin, so the selection moves
  // to 44.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(43) + 0.5f * binHz), 1);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(44));
}

TEST(Pin, ClampsToTheChannelRange) {
  DecoderPtr decoder(kl_new(nullptr));
  // 5 Hz is bin (5 - 203.125) / 7.8125 ≈ -25 and 3e38 Hz is far above the band; pins clamp to bins
  // 10 through 117.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 5.0f), 1);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(10)) << "bin 10, not -25";
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 3.0e38f), 1);
  EXPECT_EQ(kl_get_frequency(decoder.get()), binFrequency(117));
}

TEST(Pin, RefusesBadFrequenciesAndFullTables) {
  keyloom_config config = defaultConfig();
  // With one slot, a pin that needs a new channel must fail, while one that captures the existing
  // channel still succeeds.
  config.max_channels = 1;
  DecoderPtr decoder(kl_new(&config));
  // NaN, both infinities and a negative frequency are refused for an audio decoder, each with
  // EINVAL.
  for (float hz : {NAN, INFINITY, -INFINITY, -1.0f}) {
    errno = 0;
    EXPECT_EQ(kl_pin_frequency(decoder.get(), hz), 0) << hz;
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_EQ(kl_pin_frequency(nullptr, 500.0f), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 0u);

  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(50)), 1);
  errno = 0;
  EXPECT_EQ(kl_pin_frequency(decoder.get(), binFrequency(53)), 0);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_LOCKED_PAUSED) << "the old pin stays";
  EXPECT_EQ(kl_pin_frequency(decoder.get(), binFrequency(52)), 1) << "within 2 bins needs no slot";

  DecoderPtr iq(kl_new_iq(nullptr));
  EXPECT_EQ(kl_pin_frequency(iq.get(), -500.0f), 1) << "I/Q offsets may be negative";
}

TEST(Pin, UnpinKeepsTheSelection) {
  DecoderPtr decoder(kl_new(nullptr));
  EXPECT_EQ(kl_unpin_frequency(decoder.get()), 1) << "nothing selected";
  // Setting 700 Hz locks a channel; setting 0 Hz then unlocks it to paused, but the selection
  // stays, so the frequency is not -1.
  ASSERT_EQ(kl_set_frequency(decoder.get(), 700.0f), 1);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_LOCKED_PAUSED);
  ASSERT_EQ(kl_set_frequency(decoder.get(), 0.0f), 1);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_PAUSED);
  EXPECT_NE(kl_get_frequency(decoder.get()), -1.0f);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 700.0f), 1);
  // Unpinning drops the lock but keeps the selected channel.
  ASSERT_EQ(kl_unpin_frequency(decoder.get()), 1);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_PAUSED);
  errno = 0;
  EXPECT_EQ(kl_unpin_frequency(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(ChannelSummary, DerivesStateSnrAndSpeed) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(60)), 1);
  keyloom_slot* slot = decoder->active[0];
  // A locked decoding slot reports decoding only while frames_in_state is below 140; at 140 it
  // reports locked and paused. Undecoded and retired slots report paused.
  const struct {
    const char* label;
    keyloom_slot_state slotState;
    int framesInState;
    bool locked;
    keyloom_state expected;
  } cases[] = {
      {"new, locked", KL_SLOT_NEW, 0, true, KL_STATE_LOCKED_PAUSED},
      {"decoding recently, locked", KL_SLOT_DECODING, 139, true, KL_STATE_LOCKED_DECODING},
      {"decoding long ago, locked", KL_SLOT_DECODING, 140, true, KL_STATE_LOCKED_PAUSED},
      {"decoding recently", KL_SLOT_DECODING, 0, false, KL_STATE_DECODING},
      {"undecoded", KL_SLOT_UNDECODED, 0, false, KL_STATE_PAUSED},
      {"retired", KL_SLOT_RETIRED, 0, false, KL_STATE_PAUSED},
  };
  for (const auto& c : cases) {
    slot->state = c.slotState;
    slot->frames_in_state = c.framesInState;
    slot->locked = c.locked;
    EXPECT_EQ(channelAt(decoder.get(), 0).state, c.expected) << c.label;
    EXPECT_EQ(kl_get_state(decoder.get()), c.expected) << c.label;
  }

  const struct {
    float snrMean;
    float snrDb;
  } snrCases[] = {{100.0f, 10.0f}, {0.0f, -10.0f}, {1.0f, -10.0f}, {1000.0f, 20.0f}};
  for (const auto& c : snrCases) {
    slot->snr_mean = c.snrMean;
    EXPECT_FLOAT_EQ(channelAt(decoder.get(), 0).snr_db, c.snrDb) << c.snrMean;
    EXPECT_FLOAT_EQ(kl_get_snr(decoder.get()), c.snrDb);
  }

  keyloom_config twentyWpm;
  kl_config_init(&twentyWpm);
  twentyWpm.wpm = 20.0f;
  // Statistics set up for 20 wpm must give a speed within half a wpm of 20, and the channel and
  // decoder queries must report that exact value.
  kl_stats_init(&twentyWpm, &slot->stats);
  slot->probability = 0.75f;
  slot->quality = 1.5f;
  const keyloom_channel channel = channelAt(decoder.get(), 0);
  const float speed = (float)kl_speed(&slot->stats);
  EXPECT_NEAR(speed, 20.0f, 0.5f);
  EXPECT_EQ(channel.wpm, speed);
  EXPECT_EQ(kl_get_wpm(decoder.get()), speed);
  EXPECT_EQ(channel.probability, 0.75f);
  EXPECT_EQ(channel.quality, 1.5f);
  EXPECT_EQ(channel.frequency_hz, binFrequency(60));
  errno = 0;
  EXPECT_EQ(kl_get_channel(decoder.get(), 0, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // With one channel, index 1 is past the end and is refused with EINVAL, not ENOENT.
  EXPECT_EQ(kl_get_channel(decoder.get(), 1, &const_cast<keyloom_channel&>(channel)), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Characters, DisplayListFirstThenCommitted) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(30)), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), binFrequency(80)), 1);
  keyloom_slot* quiet = decoder->active[0];
  keyloom_slot* busy = decoder->active[1];
  // A record's spaces field adds that many blanks after its character, so C, Q+1, D, E+2 reads "CQ
  // DE  ".
  setList(busy->committed,
          {character('C', 0, 1), character('Q', 1, 2), character('D', 0, 3), character('E', 2, 4)});
  setList(quiet->committed,
          {character('s', 0, 1), character('k', 0, 2)});  // a prosign's two records

  const keyloom_character* records = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(kl_get_characters(decoder.get(), busy->id, &records, &count), 1);
  // With an empty display list the committed records are returned in place, not copied.
  EXPECT_EQ(records, busy->committed.records);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(channelAt(decoder.get(), 1).character_count, 4u);
  EXPECT_EQ(text(decoder.get(), busy->id), "CQ DE  ");
  EXPECT_EQ(text(decoder.get(), 0), "CQ DE  ") << "id 0 is the selected channel";
  EXPECT_EQ(text(decoder.get(), quiet->id), "sk");

  // Tentative characters extend the display list, which then takes precedence.
  setList(busy->display, {character('C', 0, 1), character('Q', 1, 2), character('D', 0, 3),
                          character('E', 2, 4), character('K', 0, 5)});
  ASSERT_EQ(kl_get_characters(decoder.get(), 0, &records, &count), 1);
  EXPECT_EQ(records, busy->display.records);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(channelAt(decoder.get(), 1).character_count, 5u);
  EXPECT_EQ(text(decoder.get(), 0), "CQ DE  K");

  std::size_t needed = 0;
  char small[8];
  errno = 0;
  // "CQ DE  K" is 8 characters and needs 9 bytes with the terminator, so an 8-byte buffer fails
  // with ENOSPC but still reports the size.
  EXPECT_EQ(kl_get_text(decoder.get(), 0, small, 8, &needed), 0);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(needed, 9u);
}

}  // namespace kestrune
