// What the transcript pane shows: its source record, its header and the edits of its text.
#include <gtest/gtest.h>

#include <optional>

#include "main_logic/selection_transcript_header.h"
#include "main_logic/selection_transcript_plan.h"

namespace kestrune {
namespace {

constexpr RadioHz dialHz = 14'025'000;

// Builds a channel that is always in the decoding state; the defaults leave it with no callsign
// spans, no accepted call and a speed of 0.
Channel channel(std::uint64_t id, int frequency, std::wstring text,
                std::vector<CallsignSpan> spans = {}, std::wstring acceptedCall = L"",
                int wpm = 0) {
  Channel c;
  c.id = id;
  c.frequency = frequency;
  c.text = std::move(text);
  c.spans = std::move(spans);
  c.acceptedCall = std::move(acceptedCall);
  c.wpm = wpm;
  c.state = KL_STATE_DECODING;
  return c;
}

// The window's transcript members.
struct Pane {
  std::optional<FrequencyPin> pin;
  std::optional<Channel> selected;
  bool live = false;
  RadioHz selectionRf = 0;
  Channel transcript;

  bool vfoFollow = false;

  // Designated initializers must follow SelectionState's declaration order, so a reordering of
  // that struct's members has to be mirrored here.
  SelectionState state() const {
    return {.pin = pin,
            .selected = selected,
            .selectionLive = live,
            .selectionRf = selectionRf,
            .transcript = transcript,
            .vfoFollow = vfoFollow};
  }
  // The radio frequency is worked out first and then passed into the header fields. The status
  // word given here only appears while the selection is live, as the live case below shows.
  std::string header(RadioHz origin) const {
    const RadioHz rf = transcriptRadioFrequency(state(), {origin, 1});
    return transcriptHeaderText(transcriptHeaderFields(state(), rf, "Decoding")).utf8_string();
  }
};

// With origin dialHz, a live channel at 700 Hz shows 14'025'000 + 700 Hz as 14025.700 kHz. With
// origin 0 it falls back to the bare audio offset, 700 Hz.
TEST(TranscriptPlan, TheHeaderShowsADashForEveryFieldWithoutAValue) {
  Pane nothing;
  EXPECT_EQ(nothing.header(dialHz),
            "Frequency: \u2014  |  CALL: \u2014  |  Speed: \u2014  |  Status: No signal selected");
  Pane following;
  following.vfoFollow = true;
  EXPECT_EQ(following.header(dialHz),
            "Frequency: \u2014  |  CALL: \u2014  |  Speed: \u2014  |  Status: Waiting for VFO");

  Pane live;
  live.selected = channel(1, 700, L"CQ DL2XYZ ", {{3, 6}}, L"DL2XYZ", 28);
  live.live = true;
  EXPECT_EQ(live.header(dialHz),
            "Frequency: 14025.700 kHz  |  CALL: DL2XYZ  |  Speed: 28 WPM  |  Status: Decoding");
  EXPECT_EQ(live.header(0),
            "Frequency: 700 Hz  |  CALL: DL2XYZ  |  Speed: 28 WPM  |  Status: Decoding");

  // An ended selection shows its last radio frequency and the call of an earlier segment.
  Pane ended;
  ended.selected = channel(2, 710, L"TEST ", {}, L"", 0);
  ended.transcript = channel(0, 0, L"CQ DL2XYZ ", {{3, 6}}, L"DL2XYZ");
  // The ended selection keeps its own radio frequency in selectionRf, so the kHz value still shows
  // with origin 0. The call comes from the transcript's earlier segment, because the selected
  // channel has no accepted call.
  ended.selectionRf = dialHz + 700;
  EXPECT_EQ(ended.header(0),
            "Frequency: 14025.700 kHz  |  CALL: DL2XYZ  |  Speed: \u2014  |  Status: Signal ended");

  // Without rfHz, a pin shows its signed offset in Hz, and its status text comes from PinStatus.
  Pane pinned;
  pinned.pin = FrequencyPin{};
  pinned.pin->offset = -1200;
  pinned.pin->status = PinStatus::MultipleNearbySignals;
  EXPECT_EQ(pinned.header(dialHz),
            "Frequency: -1200 Hz  |  CALL: \u2014  |  Speed: \u2014  |  Status: Multiple nearby "
            "signals");
  // Once rfHz is set, the pin's frequency shows even with origin 0: 14'025'000 − 1200 = 14023.800
  // kHz. The call comes from the pin's transcript and the speed from its current channel.
  pinned.pin->rfHz = dialHz - 1200;
  pinned.pin->transcript.acceptedCall = L"K1ABC";
  pinned.pin->current = channel(3, -1200, L"TEST ", {}, L"", 31);
  EXPECT_EQ(pinned.header(0),
            "Frequency: 14023.800 kHz  |  CALL: K1ABC  |  Speed: 31 WPM  |  Status: Multiple "
            "nearby signals");
}

TEST(TranscriptPlan, TheSourceJoinsTheFinishedSegmentsAndTheCurrentOne) {
  Pane selection;
  selection.selected = channel(2, 700, L"DE K1ABC ", {{3, 5}});
  EXPECT_EQ(transcriptSource(selection.state()).text, L"DE K1ABC ");
  // The finished transcript comes first and is joined with a newline. The current span {3, 5}
  // therefore moves by 3 + 1 and becomes {7, 5}.
  selection.transcript = channel(0, 0, L"CQ ", {});
  const Channel joined = transcriptSource(selection.state());
  EXPECT_EQ(joined.text, L"CQ \nDE K1ABC ");
  EXPECT_EQ(joined.spans, (std::vector<CallsignSpan>{{7, 5}}));

  Pane pinned;
  pinned.pin = FrequencyPin{};
  pinned.pin->transcript = channel(0, 0, L"CQ DL2XYZ ", {{3, 6}});
  // given records that channel 5 already gave its first 10 characters. Only the tail "DE DL2XYZ "
  // is appended, the span {3, 6} inside the given part is dropped, and {13, 6} moves to 13 − 10 +
  // 11 = 14.
  pinned.pin->given[5] = L"CQ DL2XYZ ";
  pinned.pin->current = channel(5, 700, L"CQ DL2XYZ DE DL2XYZ ", {{3, 6}, {13, 6}});
  const Channel pinnedSource = transcriptSource(pinned.state());
  EXPECT_EQ(pinnedSource.text, L"CQ DL2XYZ \nDE DL2XYZ ");
  EXPECT_EQ(pinnedSource.spans, (std::vector<CallsignSpan>{{3, 6}, {14, 6}}));

  EXPECT_TRUE(transcriptSource(Pane{}.state()).text.empty());
}

// shown and shownSpans are what the control was last given, and controlLength is the length the
// control actually holds. The rest are the expected plan; ranges are start/end pairs, so the span
// {13, 5} becomes {13, 18}.
struct EditCase {
  const char* label;
  std::wstring shown;
  std::vector<CallsignSpan> shownSpans;
  std::size_t controlLength;
  Channel source;
  TranscriptEdit::Write write;
  std::size_t from;
  std::wstring written;
  std::size_t styleFrom;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

using Write = TranscriptEdit::Write;

// "CQ VK9K E" and "CQ VK9KE " first differ at index 7, so the tail is replaced from there.
// Restyling starts at 3, where the new span begins. If controlLength does not match the shown
// length, the whole text is written again.
TEST(TranscriptPlan, EditsOnlyTheChangedTailAndColoursOnlyNewCalls) {
  const EditCase cases[] = {
      {"text growing at its end: append, colour only the new call",
       L"CQ DL2XYZ ",
       {{3, 6}},
       10,
       channel(1, 0, L"CQ DL2XYZ DE K1ABC ", {{3, 6}, {13, 5}}),
       Write::Append,
       10,
       L"DE K1ABC ",
       10,
       {{13, 18}}},
      {"a re-split tail is replaced from the first changed character",
       L"CQ VK9K E",
       {},
       9,
       channel(1, 0, L"CQ VK9KE ", {{3, 5}}),
       Write::ReplaceTail,
       7,
       L"E ",
       3,
       {{3, 8}}},
      {"a control that holds other text is written anew",
       L"CQ VK9K E",
       {},
       4,
       channel(1, 0, L"CQ VK9KE ", {{3, 5}}),
       Write::SetAll,
       0,
       L"CQ VK9KE ",
       0,
       {{3, 8}}},
      {"new spans over the same text restyle from the first changed span",
       L"CQ DL2XYZ DE K1ABC ",
       {{3, 6}},
       19,
       channel(1, 0, L"CQ DL2XYZ DE K1ABC ", {{3, 6}, {13, 5}}),
       Write::Nothing,
       0,
       L"",
       13,
       {{13, 18}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<TranscriptEdit> edit =
        planTranscriptEdit(c.shown, c.shownSpans, c.controlLength, c.source);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->write, c.write);
    // from is only compared when something is written, because a Nothing plan carries no
    // meaningful position.
    if (c.write != Write::Nothing) {
      EXPECT_EQ(edit->from, c.from);
    }
    EXPECT_EQ(edit->text, c.written);
    EXPECT_EQ(edit->styleFrom, c.styleFrom);
    EXPECT_EQ(edit->callsignRanges, c.ranges);
    // Scrolling is expected exactly when text is written. A restyle alone leaves the view where it
    // is.
    EXPECT_EQ(edit->scroll, c.write != Write::Nothing);
  }
  // Identical text and identical spans give no plan at all, not an empty one.
  EXPECT_FALSE(
      planTranscriptEdit(L"CQ DL2XYZ ", {{3, 6}}, 10, channel(1, 0, L"CQ DL2XYZ ", {{3, 6}})));
}

}  // namespace
}  // namespace kestrune
