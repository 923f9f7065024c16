// The selection following its signal from one decoder channel to the next.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "main_logic/selection_follow.h"

namespace kestrune {
namespace {

// Equals the generation in FollowContext, so the selection counts as belonging to the current run
// unless a test moves the context on.
constexpr std::uint64_t generation = 3;
constexpr RadioHz dialHz = 7'025'000;

// Every channel gets the same span list, so spans never decide a case here.
Channel channel(std::uint64_t id, int frequency, keyloom_state state, std::wstring text) {
  Channel c;
  c.id = id;
  c.frequency = frequency;
  c.state = state;
  c.text = std::move(text);
  c.spans = {{3, 5}};
  return c;
}

// Holds what followSelection reads and applyTo writes back. Because selected, live and transcript
// change in place, a test can follow twice on one object.
struct Selection {
  std::optional<Channel> selected;
  bool live = true;
  std::uint64_t selectionGeneration = generation;
  RadioHz selectionRf = 0;
  Channel transcript;
  // The frame starts default with no origin, so channels are matched by their offsets until a test
  // sets frame.origin.
  FollowContext context{.generation = generation, .frame = {}};

  bool follow(const std::vector<Channel>& channels) {
    const std::optional<FrequencyPin> noPin;
    const SelectionState state{.pin = noPin,
                               .selected = selected,
                               .selectionLive = live,
                               .selectionGeneration = selectionGeneration,
                               .selectionRf = selectionRf,
                               .transcript = transcript};
    // In every case below this returns true exactly when live changes value.
    return followSelection(channels, context, state).applyTo(selected, live, transcript);
  }
};

// The selection before each follow: channel 1, decoding at 700 Hz.
const Channel oldChannel = channel(1, 700, KL_STATE_DECODING, L"CQ DL2XYZ ");

struct FollowCase {
  const char* label;
  std::vector<Channel> channels;
  bool live;
  std::uint64_t selectedId;
  std::wstring selectedText;
  std::wstring transcript;
};

// One decoding successor within 50 Hz takes over and keeps the selection live, and the old text
// moves into the transcript. A paused successor, one 51 Hz away or two candidates end the
// selection, which keeps channel 1 and its text.
TEST(SelectionFollow, FollowsTheSignalFromChannelToChannel) {
  const FollowCase cases[] = {
      {"the same channel with new text",
       {channel(1, 702, KL_STATE_DECODING, L"CQ DL2XYZ DL2XYZ ")},
       true,
       1,
       L"CQ DL2XYZ DL2XYZ ",
       L""},
      {"one successor within 50 Hz takes over; the old text becomes a segment",
       {channel(2, 750, KL_STATE_DECODING, L"TEST ")},
       true,
       2,
       L"TEST ",
       L"CQ DL2XYZ "},
      {"a successor that is not decoding is no successor",
       {channel(2, 720, KL_STATE_PAUSED, L"TEST ")},
       false,
       1,
       L"CQ DL2XYZ ",
       L""},
      {"a successor 51 Hz away is another signal",
       {channel(2, 751, KL_STATE_DECODING, L"TEST ")},
       false,
       1,
       L"CQ DL2XYZ ",
       L""},
      {"two successors end the selection with its last text",
       {channel(2, 690, KL_STATE_DECODING, L"TEST "),
        channel(3, 720, KL_STATE_LOCKED_DECODING, L"QRL? ")},
       false,
       1,
       L"CQ DL2XYZ ",
       L""},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.label);
    Selection selection;
    selection.selected = oldChannel;
    EXPECT_EQ(selection.follow(c.channels), !c.live);
    EXPECT_EQ(selection.live, c.live);
    EXPECT_EQ(selection.selected->id, c.selectedId);
    EXPECT_EQ(selection.selected->text, c.selectedText);
    EXPECT_EQ(selection.transcript.text, c.transcript);
  }
}

// An ended selection revives on a matching channel only while the context generation equals the
// selection's. After the generation moves on, the first follow ends the live selection again and a
// second reports no change.
TEST(SelectionFollow, AnEndedSelectionRevivesInTheSameGenerationOnly) {
  Selection selection;
  selection.selected = oldChannel;
  selection.live = false;
  const std::vector<Channel> back{channel(1, 705, KL_STATE_DECODING, L"CQ DL2XYZ K ")};
  EXPECT_TRUE(selection.follow(back));
  EXPECT_TRUE(selection.live);
  EXPECT_EQ(selection.selected->text, L"CQ DL2XYZ K ");

  selection.context.generation = generation + 1;
  EXPECT_TRUE(selection.follow(back));
  EXPECT_FALSE(selection.live);
  EXPECT_FALSE(selection.follow(back));
}

// A channel without text still moves the selection's frequency and state, but its text and
// accepted call are kept.
TEST(SelectionFollow, AChannelWithoutTextMovesTheSelectionButKeepsItsText) {
  Selection selection;
  selection.selected = oldChannel;
  selection.selected->acceptedCall = L"DL2XYZ";
  EXPECT_FALSE(selection.follow({channel(1, 710, KL_STATE_PAUSED, L"")}));
  EXPECT_EQ(selection.selected->frequency, 710);
  EXPECT_EQ(selection.selected->state, KL_STATE_PAUSED);
  EXPECT_EQ(selection.selected->text, L"CQ DL2XYZ ");
  EXPECT_EQ(selection.selected->acceptedCall, L"DL2XYZ");
}

// The signal was at 7025700 Hz. With the origin moved to 7025500 it sits at offset 200, so channel
// 4 at 210 Hz takes over and channel 1's text becomes the transcript.
TEST(SelectionFollow, SearchesAtTheRadioFrequencyOnceTheDialMoved) {
  Selection selection;
  selection.selected = oldChannel;
  selection.live = false;
  selection.selectionRf = dialHz + 700;
  selection.context.frame.origin = dialHz + 500;  // the dial moved up by 500 Hz
  EXPECT_TRUE(selection.follow({channel(4, 210, KL_STATE_DECODING, L"DE DL2XYZ ")}));
  EXPECT_EQ(selection.selected->id, 4u);
  EXPECT_EQ(selection.transcript.text, L"CQ DL2XYZ ");

  // A known radio frequency without an origin cannot be placed.
  Selection unplaced;
  unplaced.selected = oldChannel;
  unplaced.live = false;
  unplaced.selectionRf = dialHz + 700;
  // Channel 4 sits at the old offset 700, yet with no origin the stored radio frequency gives no
  // offset, so nothing is found.
  EXPECT_FALSE(unplaced.follow({channel(4, 700, KL_STATE_DECODING, L"DE DL2XYZ ")}));
  EXPECT_FALSE(unplaced.live);
}

}  // namespace
}  // namespace kestrune
