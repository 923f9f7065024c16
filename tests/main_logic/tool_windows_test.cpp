// The Callsigns window's rows: their order, frequency texts and what an activated row opens.
#include <gtest/gtest.h>

#include <vector>

#include "main_logic/tool_windows.h"

namespace kestrune {
namespace {

// Builds a row from the four values these tests vary; generation and channel id keep their
// defaults unless set afterwards.
CallsignPresence row(std::uint64_t sequence, long long rfHz, int offset, const wchar_t* call) {
  CallsignPresence r;
  r.sequence = sequence;
  r.rfHz = rfHz;
  r.offset = offset;
  r.call = call;
  return r;
}

TEST(CallsignRows, SortByRadioFrequencyWithRowsWithoutOneFirst) {
  std::vector<CallsignPresence> rows = {
      row(1, 14'025'500, 500, L"DL1ABC"),
      row(2, 0, 700, L"G4XYZ"),
      row(3, 0, 300, L"K1AB"),
      row(4, 14'025'500, 500, L"AA1A"),
      row(5, 14'025'500, 500, L"AA1"),
      row(6, 14'020'000, 900, L"W1AW"),
  };
  // Rows without a radio frequency (0) come first, ordered by offset, so 300 comes before 700; the
  // rest rise by frequency, and a tie falls back to the call, giving AA1, AA1A, DL1ABC.
  sortPresence(rows);
  std::vector<std::uint64_t> order;
  for (const auto& r : rows) order.push_back(r.sequence);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 2, 6, 5, 4, 1}));
  // A row without a radio frequency shows its offset; a row with one shows the frequency in whole
  // hertz.
  EXPECT_EQ(presenceFrequencyText(rows[0]), L"300");
  EXPECT_EQ(presenceFrequencyText(rows[2]), L"14020000");
}

TEST(CallsignRows, CallsOrderByUtf16CodeUnits) {
  // U+1F600 is a surrogate pair in UTF-16 (0xD83D 0xDE00) and sorts below U+FF21.
  std::vector<CallsignPresence> rows = {row(1, 0, 0, L"\uFF21"), row(2, 0, 0, L"\U0001F600"),
                                        row(3, 0, 0, L"Z")};
  sortPresence(rows);
  // "Z" is 0x5A, below the lead surrogate 0xD83D, which is itself below 0xFF21; by code point the
  // last two would swap.
  EXPECT_EQ(rows[0].sequence, 3U);
  EXPECT_EQ(rows[1].sequence, 2U);
  EXPECT_EQ(rows[2].sequence, 1U);
}

TEST(CallsignRows, ActivatedRowOpensOnlyALiveSignalOfThisGeneration) {
  CallsignPresence heard = row(7, 0, 600, L"DL1ABC");
  heard.generation = 2;
  heard.channelId = 11;
  const std::vector<CallsignPresence> rows = {heard};
  Channel live;
  live.id = 11;
  Channel other;
  other.id = 12;
  // The row is found by sequence and opens its channel only when the generation matches and that
  // channel id is still listed.
  EXPECT_EQ(activatedChannel(rows, 7, 2, {other, live}), 11U);
  EXPECT_EQ(activatedChannel(rows, 7, 3, {other, live}), std::nullopt) << "old generation";
  EXPECT_EQ(activatedChannel(rows, 7, 2, {other}), std::nullopt) << "channel ended";
  EXPECT_EQ(activatedChannel(rows, 8, 2, {live}), std::nullopt) << "row expired";
}

}  // namespace
}  // namespace kestrune
