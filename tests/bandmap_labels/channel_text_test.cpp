// Channel text decoding from synthetic character lists: text, callsign spans, calls with counts
// and CQ/DE marks, QRL, reports, tentative words and the captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bandmap_labels/channel_text.h"

namespace kestrune {
namespace {

// Short names for the decoder's character tags, so a case row reads as {letters, tag}; other is
// the default tag, and plain words such as CQ, DE or QRL carry it in these tables.
constexpr std::int32_t other = KL_TAG_KEYWORD;
constexpr std::int32_t call = KL_TAG_CALLSIGN;
constexpr std::int32_t report = KL_TAG_REPORT;
constexpr std::int32_t tentative = KL_TAG_TENTATIVE;

// Character i of a list has position positionBase + i.
constexpr std::int64_t positionBase = 5000;

// One decoded word of a case, which characters() expands into one entry per letter. Rows fill it
// by position, so {"Q1AB", call, 1, 2} means one space after the word and the low-level flag on
// its third letter, A.
struct Word {
  std::string letters;
  std::int32_t tag = other;
  int spaces = 1;       // after the last letter
  int lowLevelAt = -1;  // the letter that carries the decoder's low-level flag; -1 none
  bool closed = false;  // silence or the final emission closed the word
  int cutFrom = -1;     // letters from this one on carry the decoder's gap mark; -1 none
};

// Flattens the words, in order, into the list that decodeChannelText takes. Position counts
// letters across all words but not spaces, so in {{"CQ"}, {"DE"}} the D sits at 5002.
std::vector<keyloom_character> characters(const std::vector<Word>& words) {
  std::vector<keyloom_character> list;
  for (const Word& word : words) {
    for (std::size_t i = 0; i < word.letters.size(); ++i) {
      keyloom_character c{};
      c.ch = static_cast<std::uint8_t>(word.letters[i]);
      c.tag = word.tag;
      c.position = positionBase + static_cast<std::int64_t>(list.size());
      // Both flags can sit on one letter. The gap mark covers every letter from cutFrom to the
      // word's end, so cutFrom 3 on K9QYG marks Y and G.
      c.source = (static_cast<int>(i) == word.lowLevelAt ? KL_SOURCE_LOW_LEVEL : 0u) |
                 (word.cutFrom >= 0 && static_cast<int>(i) >= word.cutFrom ? KL_SOURCE_GAP : 0u);
      const bool last = i + 1 == word.letters.size();
      // Only the last letter of a closed word gets confidence 2.0; every other letter, including
      // the last letter of an open word, gets 0.5.
      c.confidence = last && word.closed ? 2.0f : 0.5f;
      // Spaces ride on the last letter only, so a word with spaces 0 runs into the next one:
      // {"K1", call, 0}, {"AB"} yields the text K1AB.
      c.spaces = last ? word.spaces : 0;
      list.push_back(c);
    }
  }
  return list;
}

// Position of a character index in a list built by characters(). The expected calls use it for the
// last letter of the sighting they record: in CQ DE Q1AB Q1AB K the letters run C0 Q1 D2 E3, then
// 4 to 7 and 8 to 11, so position(11) is the second Q1AB's B.
std::uint64_t position(std::size_t index) { return positionBase + index; }

// One row of the text table: the input words, then the expected channel fields. qrl and
// reportHeard have defaults, so most rows stop after verifiedCalls. Spans give an offset and
// length in text units, such as {6, 4} for the first Q1AB in CQ DE Q1AB Q1AB K. As the rows bear
// out, the two flags of a DecodedCall are the CQ mark and then the DE mark: "DE then CQ" expects
// {K1AB, 1, true, false}.
struct TextCase {
  const char* label;
  std::vector<Word> words;
  std::wstring text;
  std::vector<CallsignSpan> spans;
  std::wstring callsigns;
  std::vector<DecodedCall> calls;
  // Up to three calls, newest first, with CQ before a CQ-marked call. In these rows verifiedCalls
  // holds only the calls that were counted twice.
  std::wstring recentCalls;
  std::wstring verifiedCalls;
  std::wstring qrl = {};
  bool reportHeard = false;
};

// Each row decodes its list and compares every text field the decoder fills.
TEST(DecodeChannelText, FillsTheTextFieldsOfAChannel) {
  const TextCase cases[] = {
      {"a CQ with the call twice and an unfinished word",
       {{"CQ"}, {"DE"}, {"Q1AB", call}, {"Q1AB", call}, {"K", other, 0}},
       L"CQ DE Q1AB Q1AB K",
       {{6, 4}, {11, 4}},
       L"Q1AB Q1AB",
       {{L"Q1AB", 2, true, true, position(11)}},
       L"CQ Q1AB",
       L"CQ Q1AB"},
      {"a word between CQ and DE ends the CQ",
       {{"CQ"}, {"TEST"}, {"DE"}, {"Q2CD", call}},
       L"CQ TEST DE Q2CD ",
       {{11, 4}},
       L"Q2CD",
       {{L"Q2CD", 1, false, true, position(11)}},
       L"Q2CD",
       L""},
      {"DE then CQ leaves only CQ",
       {{"DE"}, {"CQ"}, {"K1AB", call}},
       L"DE CQ K1AB ",
       {{6, 4}},
       L"K1AB",
       {{L"K1AB", 1, true, false, position(7)}},
       L"CQ K1AB",
       L""},
      {"a sighting that is not firm counts nothing but moves the call",
       {{"CQ"}, {"Q1AB", call}, {"K2XY", call}, {"Q1AB", call, 1, 2}},
       L"CQ Q1AB K2XY Q1AB ",
       {{3, 4}, {8, 4}, {13, 4}},
       L"Q1AB K2XY",
       {{L"K2XY", 1, false, false, position(9)}, {L"Q1AB", 1, true, false, position(5)}},
       L"CQ Q1AB K2XY",
       L""},
      {"a call first seen without being firm",
       {{"K1AB", call, 1, 0}, {"K1AB", call}, {"K1AB", call}},
       L"K1AB K1AB K1AB ",
       {{0, 4}, {5, 4}, {10, 4}},
       L"K1AB K1AB",
       {{L"K1AB", 2, false, false, position(11)}},
       L"K1AB",
       L"K1AB"},
      {"the three most recent calls, newest first",
       {{"K1AA", call}, {"K2BB", call}, {"K3CC", call}, {"K4DD", call}, {"K1AA", call}},
       L"K1AA K2BB K3CC K4DD K1AA ",
       {{0, 4}, {5, 4}, {10, 4}, {15, 4}, {20, 4}},
       L"K1AA K2BB K3CC K4DD K1AA",
       {{L"K2BB", 1, false, false, position(7)},
        {L"K3CC", 1, false, false, position(11)},
        {L"K4DD", 1, false, false, position(15)},
        {L"K1AA", 2, false, false, position(19)}},
       L"K1AA K4DD K3CC",
       L"K1AA"},
      {"callsign-tagged words without a call's shape give spans only",
       {{"TEST", call}, {"AB1", call}, {"1ABC", call}, {"AB12", call}},
       L"TEST AB1 1ABC AB12 ",
       {{0, 4}, {5, 3}, {9, 4}, {14, 4}},
       L"1ABC AB12",
       {{L"1ABC", 1, false, false, position(10)}, {L"AB12", 1, false, false, position(14)}},
       L"AB12 1ABC",
       L""},
      {"a word of mixed tags is no callsign",
       {{"K1", call, 0}, {"AB", other}},
       L"K1AB ",
       {},
       L"",
       {},
       L"",
       L""},
      {"report words and report tags",
       {{"5NN", other}, {"TU", report}},
       L"5NN TU ",
       {},
       L"",
       {},
       L"",
       L"",
       L"",
       true},
      {"a firm report tag alone", {{"TU", report}}, L"TU ", {}, L"", {}, L"", L"", L"", true},
      {"5NN tagged as a callsign is a call, not a report",
       {{"5NN", call}},
       L"5NN ",
       {{0, 3}},
       L"5NN",
       {{L"5NN", 1, false, false, position(2)}},
       L"5NN",
       L""},
      {"reports that are not firm or are tentative are not heard",
       {{"599", other, 1, 1}, {"5N9", tentative}, {"TU", report, 1, 0}},
       L"599 5N9 TU ",
       {},
       L"",
       {},
       L"",
       L""},
      {"the last firm QRL query",
       {{"QRL"}, {"QRL?", other, 2}, {"QRL", other, 1, 0}},
       L"QRL QRL?  QRL ",
       {},
       L"",
       {},
       L"",
       L"",
       L"QRL?"},
      {"a tentative QRL is ignored and ends the CQ",
       {{"CQ"}, {"QRL", tentative}, {"K1AB", call}},
       L"CQ QRL K1AB ",
       {{7, 4}},
       L"K1AB",
       {{L"K1AB", 1, false, false, position(8)}},
       L"K1AB",
       L""},
      {"a word that is not firm ends the CQ and DE",
       {{"CQ"}, {"DE"}, {"ES", other, 1, 1}, {"K1AB", call}},
       L"CQ DE ES K1AB ",
       {{9, 4}},
       L"K1AB",
       {{L"K1AB", 1, false, false, position(9)}},
       L"K1AB",
       L""},
      {"a call ends the CQ for the next call",
       {{"CQ"}, {"K1AB", call}, {"K2CD", call}},
       L"CQ K1AB K2CD ",
       {{3, 4}, {8, 4}},
       L"K1AB K2CD",
       {{L"K1AB", 1, true, false, position(5)}, {L"K2CD", 1, false, false, position(9)}},
       L"K2CD CQ K1AB",
       L""},
      {"CQ marks stay once set",
       {{"CQ"}, {"K1AB", call}, {"K1AB", call}},
       L"CQ K1AB K1AB ",
       {{3, 4}, {8, 4}},
       L"K1AB K1AB",
       {{L"K1AB", 2, true, false, position(9)}},
       L"CQ K1AB",
       L"CQ K1AB"},
      {"an unfinished call counts nothing yet",
       {{"DE"}, {"K1AB", call, 0}},
       L"DE K1AB",
       {},
       L"",
       {},
       L"",
       L""},
      {"a call that a gap in reception cut is shown, but is no call and ends the CQ",
       {{"CQ"}, {.letters = "S56P", .tag = call, .cutFrom = 0}, {"S56PW", call}},
       L"CQ S56P S56PW ",
       {{8, 5}},
       L"S56PW",
       {{L"S56PW", 1, false, false, position(10)}},
       L"S56PW",
       L""},
      {"a gap mark on the word's last letters cuts the whole word, and ends the DE",
       {{"DE"}, {.letters = "K9QYG", .tag = call, .cutFrom = 3}, {"OK9QYG", call}},
       L"DE K9QYG OK9QYG ",
       {{9, 6}},
       L"OK9QYG",
       {{L"OK9QYG", 1, false, false, position(12)}},
       L"OK9QYG",
       L""},
      {"a cut report or QRL is not heard",
       {{.letters = "5NN", .cutFrom = 0}, {.letters = "QRL", .cutFrom = 0}},
       L"5NN QRL ",
       {},
       L"",
       {},
       L"",
       L""},
      {"nothing decoded yet", {}, L"", {}, L"", {}, L"", L""},
  };
  // Each row gets a fresh default Channel, so counts or recent calls from an earlier row cannot
  // leak into the next.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<keyloom_character> list = characters(c.words);
    Channel channel;
    decodeChannelText(channel, list.data(), list.size());
    EXPECT_EQ(channel.text, c.text);
    EXPECT_EQ(channel.spans, c.spans);
    EXPECT_EQ(channel.callsigns, c.callsigns);
    EXPECT_EQ(channel.decodedCalls, c.calls);
    EXPECT_EQ(channel.recentCalls, c.recentCalls);
    EXPECT_EQ(channel.verifiedCalls, c.verifiedCalls);
    EXPECT_EQ(channel.qrl, c.qrl);
    EXPECT_EQ(channel.reportHeard, c.reportHeard);
    // Fields the main window owns stay as they were.
    EXPECT_EQ(channel.color, plainChannelColor);
    EXPECT_TRUE(channel.acceptedCall.empty());
    // Every span, in every row, must lie inside the text it indexes.
    for (const CallsignSpan& span : channel.spans)
      EXPECT_LE(span.offset + span.length, static_cast<std::int64_t>(channel.text.size()));
  }
}

// Rows for the word at the end of the list. In these rows, DECODING and LOCKED_DECODING keep an
// open last word out of spans and calls. PAUSED, a closed last word or a following committed
// letter lets that word count.
struct InProgressCase {
  const char* label;
  std::vector<Word> words;
  keyloom_state state;
  std::wstring text;
  std::vector<CallsignSpan> spans;
  std::wstring callsigns;
  std::vector<DecodedCall> calls;
};

// The decoder gives the word it is still building a blank after its last committed character.
TEST(DecodeChannelText, TheWordStillBeingDecodedIsNotJudged) {
  // In the last row the second VK9KE is still open, so the call keeps count 1 and points at its
  // first copy's last letter, position(6), with C0 Q1 and then letters 2 to 6.
  const InProgressCase cases[] = {
      {"a call prefix at the end of a decoding channel",
       {{"DE"}, {"VK9K", call}},
       KL_STATE_DECODING,
       L"DE VK9K ",
       {},
       L"",
       {}},
      {"the same on a locked channel",
       {{"DE"}, {"VK9K", call}},
       KL_STATE_LOCKED_DECODING,
       L"DE VK9K ",
       {},
       L"",
       {}},
      {"the same list once the channel pauses",
       {{"DE"}, {"VK9KE", call}},
       KL_STATE_PAUSED,
       L"DE VK9KE ",
       {{3, 5}},
       L"VK9KE",
       {{L"VK9KE", 1, false, true, position(6)}}},
      {"the same list after the final emission",
       {{"DE"}, {"VK9KE", call, 2, -1, true}},
       KL_STATE_DECODING,
       L"DE VK9KE  ",
       {{3, 5}},
       L"VK9KE",
       {{L"VK9KE", 1, false, true, position(6)}}},
      {"a call followed by a committed character is finished",
       {{"DE"}, {"VK9KE", call}, {"TE"}},
       KL_STATE_DECODING,
       L"DE VK9KE TE ",
       {{3, 5}},
       L"VK9KE",
       {{L"VK9KE", 1, false, true, position(6)}}},
      {"a tentative tail leaves the committed word in progress",
       {{"DE"}, {"VK9K", call}, {"E", tentative}, {"TE", tentative, 0}},
       KL_STATE_DECODING,
       L"DE VK9K E TE",
       {},
       L"",
       {}},
      {"a tentative tail after a finished call",
       {{"DE"}, {"VK9KE", call}, {"T"}, {"EST", tentative}},
       KL_STATE_DECODING,
       L"DE VK9KE T EST ",
       {{3, 5}},
       L"VK9KE",
       {{L"VK9KE", 1, false, true, position(6)}}},
      {"a second copy in progress does not count",
       {{"CQ"}, {"VK9KE", call}, {"VK9KE", call}},
       KL_STATE_DECODING,
       L"CQ VK9KE VK9KE ",
       {{3, 5}},
       L"VK9KE",
       {{L"VK9KE", 1, true, false, position(6)}}},
  };
  for (const InProgressCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<keyloom_character> list = characters(c.words);
    Channel channel;
    // Set before decoding, since the first two rows hold the same words and differ only in this
    // state.
    channel.state = c.state;
    decodeChannelText(channel, list.data(), list.size());
    EXPECT_EQ(channel.text, c.text);
    EXPECT_EQ(channel.spans, c.spans);
    EXPECT_EQ(channel.callsigns, c.callsigns);
    EXPECT_EQ(channel.decodedCalls, c.calls);
  }
}

// A byte outside ASCII must become one wide character of the same value, not be read as UTF-8:
// 0xE9 becomes U+00E9.
TEST(DecodeChannelText, KeepsEveryByteValueAsOneTextUnit) {
  std::vector<keyloom_character> list = characters({{"ab", other, 0}, {"=?", other}});
  list[0].ch = 0xE9;
  Channel channel;
  decodeChannelText(channel, list.data(), list.size());
  EXPECT_EQ(channel.text, std::wstring(L"\u00e9b=? "));
}

}  // namespace
}  // namespace kestrune
