/*
 * Checks kl_message_merge, which folds a batch of character records into a character list of at
 * most 500 records. Each case gives a starting list, a batch and the expected result; the test
 * copies the list into one reused keyloom_char_list, merges, and compares every record field by
 * field at the bit level. The cases fix the rules: the batch is placed by position, the list is
 * kept up to the first record that differs, and the rest is replaced by the batch. When the result
 * would pass 500, the oldest records go in steps of 125, or the whole list goes when it is too
 * short to keep any.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

// Defaults to 'E', the other tag, confidence 0.1 and a zeroed source and space count, so cases
// differ only in the fields they change.
keyloom_character character(uint64_t position, uint8_t ch = 'E') {
  keyloom_character c{};
  c.ch = ch;
  c.tag = KL_TAG_OTHER;
  c.position = static_cast<int64_t>(position);
  c.confidence = 0.1f;
  return c;
}

/* count records at first, first + step, ... */
std::vector<keyloom_character> run(uint64_t first, uint64_t count, uint64_t step = 10,
                                   uint8_t ch = 'E') {
  std::vector<keyloom_character> records;
  for (uint64_t i = 0; i < count; ++i) records.push_back(character(first + i * step, ch));
  return records;
}

std::vector<keyloom_character> concat(std::vector<keyloom_character> a,
                                      const std::vector<keyloom_character>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Confidence is compared with memcmp, not ==, so two NaNs match only when their bits match, and a
// record with NaN confidence can still equal its copy.
bool sameBits(const keyloom_character& a, const keyloom_character& b) {
  return a.ch == b.ch && a.tag == b.tag && a.position == b.position && a.source == b.source &&
         std::memcmp(&a.confidence, &b.confidence, sizeof a.confidence) == 0 &&
         a.spaces == b.spaces;
}

struct MergeCase {
  const char* label;
  std::vector<keyloom_character> list;
  std::vector<keyloom_character> batch;
  std::vector<keyloom_character> expected;
};

keyloom_character with(keyloom_character c, void (*change)(keyloom_character&)) {
  change(c);
  return c;
}

// As a position this is larger than every ordinary one in the cases below, even though the int64_t
// field holds it as a negative value.
const uint64_t top_bit = uint64_t{1} << 63;

std::vector<MergeCase> mergeCases() {
  auto confident = [](keyloom_character& c) { c.confidence = 0.9f; };
  auto doubtful = [](keyloom_character& c) { c.source = 1; };
  auto tagged = [](keyloom_character& c) { c.tag = KL_TAG_CALLSIGN; };
  auto spaced = [](keyloom_character& c) { c.spaces = 1; };
  auto letter = [](keyloom_character& c) { c.ch = 'T'; };
  const std::vector<keyloom_character> list = run(10, 3); /* 10, 20, 30 */
  // With 500 records at positions 1 to 500 the list is full. One new record at 501 drops the
  // oldest 125 and leaves 126 to 501, 376 records; 300 new records make 800, three drops of 125
  // leave 425, starting at 376.
  const std::vector<keyloom_character> full = run(1, 500, 1);

  // A batch of 450 after a 100-record list would make 550, and the 100 cannot lose 125, so all of
  // them go and only the batch stays. A batch from position 400 replaces records 400 to 500 of a
  // full list and needs no room.
  return {
      {"empty batch changes nothing", list, {}, list},
      {"empty list takes the batch", {}, run(10, 3), run(10, 3)},
      {"empty list keeps the last 500 of 600", {}, run(1, 600, 1), run(101, 500, 1)},
      {"identical tail changes nothing", list, run(20, 2), list},
      {"equal first record drops the records after it", list, run(10, 1), run(10, 1)},
      {"batch before every position replaces the list", list, run(5, 2), run(5, 2)},
      {"batch after the last position appends", list, run(40, 2), run(10, 5)},
      {"one new character at the end of a re-sent tail is appended", list, run(20, 3), run(10, 4)},
      {"tail replaced from the first difference",
       list,
       {list[1], with(list[2], letter), character(40)},
       {list[0], list[1], with(list[2], letter), character(40)}},
      {"confidence alone differs",
       list,
       {with(list[1], confident), list[2]},
       {list[0], with(list[1], confident), list[2]}},
      {"source alone differs",
       list,
       {list[1], with(list[2], doubtful)},
       {list[0], list[1], with(list[2], doubtful)}},
      {"tag and spaces count",
       list,
       {with(list[0], tagged), with(list[1], spaced)},
       {with(list[0], tagged), with(list[1], spaced)}},
      {"batch inside the list drops what lies between", list, run(15, 1), {list[0], character(15)}},
      {"full list drops its oldest 125 for one new record", full, run(501, 1, 1), run(126, 376, 1)},
      {"short list is dropped whole when it cannot stay", run(1, 100, 1), run(101, 450, 1),
       run(101, 450, 1)},
      {"several drops of 125", full, run(501, 300, 1), run(376, 425, 1)},
      {"replacement needs no room", full, run(400, 101, 1, 'T'),
       concat(run(1, 399, 1), run(400, 101, 1, 'T'))},
      {"batch over 500 after a list keeps its last 500", list, run(100, 700, 1), run(300, 500, 1)},
      {"top-bit position is larger than any ordinary one", list, run(top_bit, 1),
       concat(list, run(top_bit, 1))},
      {"ordinary position sorts before a top-bit record", concat(list, run(top_bit, 1)), run(40, 1),
       run(10, 4)},
  };
}

TEST(CharacterList, MergeReplacesTheTailFromTheFirstDifference) {
  // One list is reused for all cases; each case sets count and overwrites the records it uses
  // before merging.
  auto committed = std::make_unique<keyloom_char_list>();
  for (const MergeCase& c : mergeCases()) {
    SCOPED_TRACE(c.label);
    // Guards the copy so a case list can never write past the fixed array.
    ASSERT_LE(c.list.size(), static_cast<size_t>(KL_CHAR_LIST_CAPACITY));
    std::copy(c.list.begin(), c.list.end(), committed->records);
    committed->count = c.list.size();
    kl_message_merge(committed.get(), c.batch.data(), c.batch.size());
    ASSERT_EQ(committed->count, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
      ASSERT_TRUE(sameBits(committed->records[i], c.expected[i])) << "record " << i;
  }
}

TEST(CharacterList, NaNConfidenceNeverEqualsItself) {
  /* Two NaNs with different payloads: an equal-looking record must still be replaced. */
  const float listNaN = std::numeric_limits<float>::quiet_NaN();
  float batchNaN;
  uint32_t bits;
  std::memcpy(&bits, &listNaN, sizeof bits);
  // Flipping the lowest mantissa bit of a quiet NaN gives a second NaN with a different payload.
  bits ^= 1u;
  std::memcpy(&batchNaN, &bits, sizeof bits);
  ASSERT_TRUE(std::isnan(batchNaN));

  auto display = std::make_unique<keyloom_char_list>();
  keyloom_character record = character(10);
  record.confidence = listNaN;
  display->records[0] = record;
  display->count = 1;
  record.confidence = batchNaN;
  kl_message_merge(display.get(), &record, 1);

  ASSERT_EQ(display->count, 1u);
  // The merge must treat the two NaNs as different and store the batch record, bit for bit.
  EXPECT_TRUE(sameBits(display->records[0], record));
}

}  // namespace
}  // namespace kestrune
