// Joining decoder channels into one transcript: segment lines, re-based callsign spans, and a
// pinned channel that reappears giving only its new text.
#include <gtest/gtest.h>

#include "main_logic/selection_pin.h"
#include "main_logic/selection_transcript_segments.h"

namespace kestrune {
namespace {

Channel segment(std::uint64_t id, std::wstring text, std::vector<CallsignSpan> spans,
                std::wstring acceptedCall = L"") {
  Channel c;
  c.id = id;
  c.text = std::move(text);
  c.spans = std::move(spans);
  c.acceptedCall = std::move(acceptedCall);
  return c;
}

// from is the character offset inside the segment where appending starts. Spans that begin before
// it are dropped, and the rest are shifted.
struct AppendCase {
  const char* label;
  Channel transcript;
  Channel segment;
  std::size_t from;
  std::wstring text;
  std::vector<CallsignSpan> spans;
  std::wstring acceptedCall;
};

// For the middle case, "TEST \n" is 6 characters, so the span {9, 5} maps to 9 − 6 + 6 = 9. The
// transcript keeps DL2XYZ because the appended segment has no call of its own. When nothing is
// left to append, the segment's call K1ABC is not taken either.
TEST(TranscriptSegments, AppendsASegmentOnItsOwnLineWithItsSpansMoved) {
  const AppendCase cases[] = {
      {"the first segment",
       {},
       segment(1, L"CQ DL2XYZ ", {{3, 6}}, L"DL2XYZ"),
       0,
       L"CQ DL2XYZ ",
       {{3, 6}},
       L"DL2XYZ"},
      {"a second segment goes on a new line",
       segment(1, L"CQ DL2XYZ ", {{3, 6}}, L"DL2XYZ"),
       segment(2, L"DE K1ABC ", {{3, 5}}, L"K1ABC"),
       0,
       L"CQ DL2XYZ \nDE K1ABC ",
       {{3, 6}, {14, 5}},
       L"K1ABC"},
      {"from the middle: spans before the start are dropped",
       segment(1, L"TEST ", {}, L"DL2XYZ"),
       segment(2, L"K1ABC DE OH3AA ", {{0, 5}, {9, 5}}),
       6,
       L"TEST \nDE OH3AA ",
       {{9, 5}},
       L"DL2XYZ"},
      {"nothing left to append",
       segment(1, L"TEST ", {}),
       segment(2, L"K1ABC ", {{0, 5}}, L"K1ABC"),
       6,
       L"TEST ",
       {},
       L""},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.label);
    Channel transcript = c.transcript;
    appendTranscriptSegment(transcript, c.segment, c.from);
    EXPECT_EQ(transcript.text, c.text);
    EXPECT_EQ(transcript.spans, c.spans);
    EXPECT_EQ(transcript.acceptedCall, c.acceptedCall);
  }
}

TEST(TranscriptSegments, AReappearingChannelAddsOnlyItsNewText) {
  // finishSegment moves the current channel into the transcript, clears current, and records the
  // channel's full text under its id in given.
  FrequencyPin pin;
  pin.current = segment(5, L"CQ DL2XYZ ", {{3, 6}});
  pin.finishSegment();
  EXPECT_FALSE(pin.current);
  EXPECT_EQ(pin.transcript.text, L"CQ DL2XYZ ");
  EXPECT_EQ(pin.given.at(5), L"CQ DL2XYZ ");

  pin.current = segment(6, L"TEST ", {});
  pin.finishSegment();
  // Channel 5 comes back with more text under the same id.
  pin.current = segment(5, L"CQ DL2XYZ DE DL2XYZ ", {{3, 6}, {13, 6}});
  // Only the text after the 10 characters already given is added, after "CQ DL2XYZ \nTEST \n" (17
  // characters). The span {13, 6} therefore moves to 13 − 10 + 17 = 20, and given is updated to
  // the longer text.
  pin.finishSegment();
  EXPECT_EQ(pin.transcript.text, L"CQ DL2XYZ \nTEST \nDE DL2XYZ ");
  EXPECT_EQ(pin.transcript.spans, (std::vector<CallsignSpan>{{3, 6}, {20, 6}}));
  EXPECT_EQ(pin.given.at(5), L"CQ DL2XYZ DE DL2XYZ ");

  // Nothing new: nothing added, and an empty channel is remembered as having given nothing.
  pin.current = segment(5, L"CQ DL2XYZ DE DL2XYZ ", {});
  pin.finishSegment();
  pin.current = segment(7, L"", {});
  pin.finishSegment();
  EXPECT_EQ(pin.transcript.text, L"CQ DL2XYZ \nTEST \nDE DL2XYZ ");
  EXPECT_EQ(pin.given.at(7), L"");
  pin.finishSegment();  // without a current segment: nothing
  // The ids 5, 6 and 7 each have one entry. Repeats overwrite their entry, and a call without a
  // current channel adds none.
  EXPECT_EQ(pin.given.size(), 3u);
}

}  // namespace
}  // namespace kestrune
