// The channel merge in tables: accepted calls and captions, colours, spots for the telnet server
// and TCI, the Callsigns rows and the labels-changed test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_logic/channel_merge.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// One recorded `SpotSink::spot` call with all of its arguments. The defaulted `==` compares every
// field, including snr and wpm.
struct Spot {
  std::string call;
  RadioHz rfHz = 0;
  int snrDb = 0;
  int wpm = 0;
  bool cq = false;
  bool de = false;

  bool operator==(const Spot&) const = default;
};

// Used by gtest failure messages. Snr and wpm are left out, so two spots that differ only there
// print alike.
std::ostream& operator<<(std::ostream& out, const Spot& spot) {
  return out << spot.call << "@" << spot.rfHz << (spot.cq ? " cq" : "") << (spot.de ? " de" : "");
}

// Appends spots in call order. `Merge` keeps one instance for telnet and one for TCI so the two
// streams can be checked apart.
class RecordedSpots final : public SpotSink {
 public:
  void spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de) override {
    spots.push_back({call, rfHz, snrDb, wpm, cq, de});
  }
  std::vector<Spot> spots;
};

// With the default direction +1 a radio frequency is this plus the channel offset: offset 730
// gives 14,025,730 Hz.
constexpr RadioHz dialHz = 14'025'000;
// A fixed start point that tests move forward to see whether a row's `lastHeard` changes.
const std::chrono::steady_clock::time_point start{1000s};

DecodedCall call(const std::wstring& text, int count, std::uint64_t position, bool cq = false,
                 bool de = false) {
  // A count of 0 marks a call never seen firmly, which no validation level accepts. Position
  // orders the calls, the highest being the newest.
  return {.call = text, .count = count, .cq = cq, .de = de, .lastPosition = position};
}

// Every channel decodes at 25 wpm and 12 dB SNR, which is why the expected spots carry those
// numbers.
Channel channel(std::uint64_t id, int frequency, std::vector<DecodedCall> calls) {
  Channel c;
  c.id = id;
  c.frequency = frequency;
  c.wpm = 25;
  c.snr = 12;
  c.state = KL_STATE_DECODING;
  c.decodedCalls = std::move(calls);
  // What the receiver fills in and the merge replaces.
  c.callsigns = L"stale";
  c.verifiedCalls = L"stale";
  return c;
}

// The window's side of a merge: its state, settings and sinks.
struct Merge {
  // The Callsigns rows, kept across runs. Each row's sequence comes from `presenceSequence`.
  std::vector<CallsignPresence> presence;
  std::uint64_t presenceSequence = 0;
  // The sightings already announced to TCI, valid for decoder generation `spottedGeneration`.
  SpottedCalls spotted;
  std::uint64_t spottedGeneration = 0;
  std::unordered_set<std::string> known;
  std::map<std::string, LoggerStatus> loggerStatus;
  RecordedSpots telnet;
  RecordedSpots tci;
  // The default frame has origin `dialHz` and direction +1, and decoder generation 1. Tests change
  // single fields before a run.
  ChannelMergeInputs inputs{.frame = {dialHz, 1},
                            .generation = 1,
                            .validation = ValidationLevel::Normal,
                            .tciSpots = true,
                            .now = start};

  // The sink and lookup pointers are set on each run, and the book binds this object's state by
  // reference, so rows, announcements and counters persist from one run to the next. The flag
  // returned is true after a fresh sighting or a row colour change and false for a plain repeat or
  // an empty list, as the tests below check.
  bool run(std::vector<Channel>& next) {
    inputs.knownCalls = &known;
    inputs.loggerStatus = &loggerStatus;
    inputs.telnet = &telnet;
    inputs.tci = &tci;
    ChannelMergeBook book{presence, presenceSequence, spotted, spottedGeneration};
    return mergeChannels(next, inputs, book);
  }
};

struct CaptionCase {
  const char* label;
  ValidationLevel validation;
  std::unordered_set<std::string> known;
  std::vector<DecodedCall> calls;  // least recently seen first
  std::wstring verifiedCalls;
  std::wstring callsigns;
  std::wstring acceptedCall;
  std::uint32_t color;
};

// Traced from the cases: Normal accepts a count of 2 or more, or any known call. Minimal accepts a
// count of 1. Paranoid needs a call that is both known and counted twice, so the unknown DL2XYZ
// with count 3 is dropped. The lists run newest first, and "CQ" prefixes the one marked CQ. The
// colour follows the newest accepted call: known gives `knownCallColor`, repeated gives
// `verifiedCallColor`, and single gives `singleSightingColor`.
TEST(ChannelMerge, AcceptsCallsByValidationLevelAndColoursByTheNewest) {
  const CaptionCase cases[] = {
      {"only the call heard twice is accepted",
       ValidationLevel::Normal,
       {},
       {call(L"K1ABC", 1, 100), call(L"DL2XYZ", 2, 300, true)},
       L"CQ DL2XYZ",
       L"DL2XYZ",
       L"DL2XYZ",
       verifiedCallColor},
      {"a known call is accepted too and listed after the newer one",
       ValidationLevel::Normal,
       {"K1ABC"},
       {call(L"K1ABC", 1, 100), call(L"DL2XYZ", 2, 300, true)},
       L"CQ DL2XYZ K1ABC",
       L"DL2XYZ K1ABC",
       L"DL2XYZ",
       verifiedCallColor},
      {"a newest call that is known colours the label as known",
       ValidationLevel::Normal,
       {"K1ABC"},
       {call(L"DL2XYZ", 2, 100), call(L"K1ABC", 1, 300)},
       L"K1ABC DL2XYZ",
       L"K1ABC DL2XYZ",
       L"K1ABC",
       knownCallColor},
      {"one sighting at the minimal level",
       ValidationLevel::Minimal,
       {},
       {call(L"k1abc", 1, 100)},
       L"k1abc",
       L"k1abc",
       L"k1abc",
       singleSightingColor},
      {"the accepted call is the one seen last in the text",
       ValidationLevel::Minimal,
       {},
       {call(L"K1ABC", 1, 500), call(L"DL2XYZ", 1, 300)},
       L"DL2XYZ K1ABC",
       L"DL2XYZ K1ABC",
       L"K1ABC",
       singleSightingColor},
      {"a call never seen firmly is not accepted",
       ValidationLevel::Minimal,
       {"K1ABC"},
       {call(L"K1ABC", 0, 0)},
       L"",
       L"",
       L"",
       plainChannelColor},
      {"paranoid wants a known call seen twice",
       ValidationLevel::Paranoid,
       {"K1ABC"},
       {call(L"K1ABC", 2, 100), call(L"DL2XYZ", 3, 300)},
       L"K1ABC",
       L"K1ABC",
       L"K1ABC",
       knownCallColor},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.label);
    Merge merge;
    merge.known = c.known;
    merge.inputs.validation = c.validation;
    std::vector<Channel> next{channel(1, 700, c.calls)};
    // Each case starts from an empty `Merge`, so nothing carries over between labels.
    merge.run(next);
    EXPECT_EQ(next[0].verifiedCalls, c.verifiedCalls);
    EXPECT_EQ(next[0].callsigns, c.callsigns);
    EXPECT_EQ(next[0].acceptedCall, c.acceptedCall);
    EXPECT_EQ(next[0].color, c.color);
  }
}

// With direction -1 the radio frequency is the dial minus the offset: 14,025,000 - 700. K1ABC,
// seen once at Normal level, is not spotted, and "dl2xyz" is spotted upper-case. Telnet gets every
// accepted call on both merges, while TCI gets them only on the first.
TEST(ChannelMerge, SpotsEveryAcceptedCallOnEveryMergeAtItsRadioFrequency) {
  Merge merge;
  merge.inputs.frame.direction = -1;
  const auto list = [] {
    return std::vector<Channel>{
        channel(1, 700, {call(L"K1ABC", 1, 100), call(L"dl2xyz", 2, 300, true, true)}),
        channel(2, 900, {call(L"OH3AA", 3, 50)})};
  };
  std::vector<Channel> first = list();
  merge.run(first);
  std::vector<Channel> second = list();
  merge.run(second);

  const Spot dl2xyz{"DL2XYZ", dialHz - 700, 12, 25, true, true};
  const Spot oh3aa{"OH3AA", dialHz - 900, 12, 25, false, false};
  EXPECT_EQ(merge.telnet.spots, (std::vector<Spot>{dl2xyz, oh3aa, dl2xyz, oh3aa}));
  // TCI hears each sighting once.
  EXPECT_EQ(merge.tci.spots, (std::vector<Spot>{dl2xyz, oh3aa}));
}

TEST(ChannelMerge, WithoutARadioOriginCallsAreShownAndSpottedWithoutFrequency) {
  Merge merge;
  // Origin 0 means no radio frequency, so spots and rows carry 0 Hz while the captions are still
  // filled in.
  merge.inputs.frame.origin = 0;
  std::vector<Channel> next{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  EXPECT_TRUE(merge.run(next));
  EXPECT_EQ(next[0].verifiedCalls, L"DL2XYZ");
  ASSERT_EQ(merge.telnet.spots.size(), 1u);
  EXPECT_EQ(merge.telnet.spots[0].rfHz, 0);
  ASSERT_EQ(merge.tci.spots.size(), 1u);
  EXPECT_EQ(merge.tci.spots[0].rfHz, 0);
  ASSERT_EQ(merge.presence.size(), 1u);
  EXPECT_EQ(merge.presence[0].rfHz, 0);

  // Matched by offset on a new channel nearby, and by channel when it drifts further.
  merge.inputs.now = start + 5s;
  // Channel 2 at 730 is 30 Hz from the row's 700 and takes the row over. The later move to 900 is
  // 170 Hz away, yet it still matches because the channel id is now 2.
  std::vector<Channel> moved{channel(2, 730, {call(L"DL2XYZ", 2, 400)})};
  EXPECT_TRUE(merge.run(moved));
  ASSERT_EQ(merge.presence.size(), 1u);
  EXPECT_EQ(merge.presence[0].offset, 730);
  EXPECT_EQ(merge.presence[0].channelId, 2u);
  EXPECT_EQ(merge.presence[0].lastHeard, start + 5s);
  std::vector<Channel> drifted{channel(2, 900, {call(L"DL2XYZ", 2, 500)})};
  merge.run(drifted);
  ASSERT_EQ(merge.presence.size(), 1u);
  EXPECT_EQ(merge.presence[0].offset, 900);
}

struct TciCase {
  const char* label;
  bool cqOnly;
  std::vector<std::vector<Channel>> merges;
  std::vector<std::string> sent;  // calls sent to TCI over all merges
};

// TCI is keyed by channel and position. Position 300 without CQ is held back under CQ-only, and a
// later CQ at that same position is still not sent, while a CQ at new position 400 is. Without
// CQ-only a new position (450) is sent again. Two channels each announce. An empty merge in
// between forgets the announcement.
TEST(ChannelMerge, SendsEachSightingToTciOncePerChannel) {
  const TciCase cases[] = {
      {"CQ-only holds a call without CQ and sends it once a later sighting has CQ",
       true,
       {{channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {channel(1, 700, {call(L"DL2XYZ", 3, 400, true)})}},
       {"DL2XYZ"}},
      {"CQ-only never sends the held position later",
       true,
       {{channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {channel(1, 700, {call(L"DL2XYZ", 2, 300, true)})}},
       {}},
      {"a later sighting is sent again",
       false,
       {{channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {channel(1, 700, {call(L"DL2XYZ", 3, 450)})}},
       {"DL2XYZ", "DL2XYZ"}},
      {"a second channel with the same call is announced separately",
       false,
       {{channel(1, 700, {call(L"DL2XYZ", 2, 300)}), channel(2, 1200, {call(L"DL2XYZ", 2, 300)})}},
       {"DL2XYZ", "DL2XYZ"}},
      {"a channel that went away is announced again when it comes back",
       false,
       {{channel(1, 700, {call(L"DL2XYZ", 2, 300)})},
        {},
        {channel(1, 700, {call(L"DL2XYZ", 2, 300)})}},
       {"DL2XYZ", "DL2XYZ"}},
  };
  for (const TciCase& c : cases) {
    SCOPED_TRACE(c.label);
    Merge merge;
    merge.inputs.cqOnly = c.cqOnly;
    for (std::vector<Channel> next : c.merges) merge.run(next);
    std::vector<std::string> sent;
    for (const Spot& spot : merge.tci.spots) sent.push_back(spot.call);
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(ChannelMerge, ANewDecoderAnnouncesItsCallsAgain) {
  Merge merge;
  std::vector<Channel> first{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  merge.run(first);
  // A new decoder generation drops the announced set, so the same sighting goes to TCI again and
  // the book records generation 2.
  merge.inputs.generation = 2;
  std::vector<Channel> second{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  merge.run(second);
  EXPECT_EQ(merge.tci.spots.size(), 2u);
  EXPECT_EQ(merge.spottedGeneration, 2u);
}

TEST(ChannelMerge, TciSpotsOffSendNothingButKeepTheRows) {
  Merge merge;
  // With TCI spots off the sink gets nothing, while the Callsigns row is still made and the merge
  // still reports a change.
  merge.inputs.tciSpots = false;
  std::vector<Channel> next{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  EXPECT_TRUE(merge.run(next));
  EXPECT_TRUE(merge.tci.spots.empty());
  EXPECT_EQ(merge.presence.size(), 1u);
}

TEST(ChannelMerge, AnEmptyListForgetsTheAnnouncedCallsAndKeepsTheRows) {
  Merge merge;
  std::vector<Channel> first{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  merge.run(first);
  std::vector<Channel> none;
  // An empty list clears the announced set yet reports no change and keeps the rows.
  EXPECT_FALSE(merge.run(none));
  EXPECT_TRUE(merge.spotted.empty());
  EXPECT_EQ(merge.presence.size(), 1u);
}

struct RowCase {
  const char* label;
  int secondOffset;  // of the second sighting, on channel 2 (a new channel)
  std::uint64_t secondPosition;
  std::size_t rows;
  int firstRowOffset;  // of the first row afterwards
};

// A new channel matches an existing row when within 50 Hz, inclusive. At 70 Hz a second row is
// added with sequence 2, leaving the first at 700. The new row's rfHz is dial + offset and it is
// stamped with the run's time.
TEST(ChannelMerge, MatchesRowsWithinFiftyHertz) {
  const RowCase cases[] = {
      {"a new channel 30 Hz away updates the row", 730, 400, 1, 730},
      {"a new channel 50 Hz away updates the row", 750, 400, 1, 750},
      {"a new channel 70 Hz away makes a second row", 770, 400, 2, 700},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.label);
    Merge merge;
    std::vector<Channel> first{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
    merge.run(first);
    merge.inputs.now = start + 1s;
    std::vector<Channel> second{channel(2, c.secondOffset, {call(L"DL2XYZ", 2, c.secondPosition)})};
    EXPECT_TRUE(merge.run(second));
    ASSERT_EQ(merge.presence.size(), c.rows);
    EXPECT_EQ(merge.presence[0].offset, c.firstRowOffset);
    EXPECT_EQ(merge.presence.back().sequence, c.rows);
    EXPECT_EQ(merge.presence.back().rfHz, dialHz + c.secondOffset);
    EXPECT_EQ(merge.presence.back().lastHeard, start + 1s);
  }
}

TEST(ChannelMerge, ARepeatedSightingKeepsTheRowAndItsTime) {
  Merge merge;
  std::vector<Channel> first{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  EXPECT_TRUE(merge.run(first));
  merge.inputs.now = start + 1s;
  std::vector<Channel> again{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  // Same channel and same position: nothing changes, and `lastHeard` stays at the first sighting
  // rather than the new time.
  EXPECT_FALSE(merge.run(again));
  EXPECT_EQ(merge.presence[0].lastHeard, start);
  // The same call on a second channel far away is a fresh sighting with a row of its own.
  std::vector<Channel> elsewhere{channel(1, 700, {call(L"DL2XYZ", 2, 300)}),
                                 channel(2, 1500, {call(L"DL2XYZ", 2, 300)})};
  EXPECT_TRUE(merge.run(elsewhere));
  EXPECT_EQ(merge.presence.size(), 2u);
  // A colour change of a matched row is a change.
  merge.known.insert("DL2XYZ");
  // The same sighting on channel 1 again, now that DL2XYZ is known. Only the row colour changes,
  // and the merge reports that as a change.
  std::vector<Channel> known{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  EXPECT_TRUE(merge.run(known));
  EXPECT_EQ(merge.presence[0].color, knownCallColor);
}

TEST(ChannelMerge, ARepeatedSightingWithoutARowMakesNone) {
  Merge merge;
  std::vector<Channel> first{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  merge.run(first);
  merge.presence.clear();  // expired while the call stayed on the channel
  std::vector<Channel> again{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  // A repeated sighting does not recreate a row that was removed.
  EXPECT_FALSE(merge.run(again));
  EXPECT_TRUE(merge.presence.empty());
}

// The logger's colour applies when its frequency is within 1000 Hz of the channel's radio
// frequency, dial + 700, in either direction, inclusive. At 1001 Hz the channel keeps the plain
// colour. The colour is set on both the channel and its row.
TEST(ChannelMerge, LoggerColoursReachOneKilohertz) {
  const struct {
    RadioHz loggerHz;
    std::uint32_t color;
  } cases[] = {{dialHz + 700 + 1000, 0xAA0000},
               {dialHz + 700 - 1000, 0xAA0000},
               {dialHz + 700 + 1001, plainChannelColor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loggerHz);
    Merge merge;
    merge.inputs.loggerColors = true;
    merge.loggerStatus["DL2XYZ"] = {c.loggerHz, 0xAA0000};
    std::vector<Channel> next{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
    merge.run(next);
    EXPECT_EQ(next[0].color, c.color);
    EXPECT_EQ(merge.presence[0].color, c.color);
  }
  // Without a radio frequency the logger's entry cannot be placed.
  Merge merge;
  merge.inputs.loggerColors = true;
  merge.inputs.frame.origin = 0;
  merge.loggerStatus["DL2XYZ"] = {0, 0xAA0000};
  std::vector<Channel> next{channel(1, 700, {call(L"DL2XYZ", 2, 300)})};
  merge.run(next);
  EXPECT_EQ(next[0].color, plainChannelColor);
}

// The lists differ when their lengths differ or when any shown field differs. Raw text and spans
// count only when `rawText` is true, and wpm never counts.
TEST(ChannelMerge, LabelsChangeWithWhatTheLabelsShow) {
  const Channel base = channel(1, 700, {});
  const auto changed = [&](auto edit, bool rawText) {
    Channel other = base;
    edit(other);
    return labelsChanged({base}, {other}, rawText);
  };
  EXPECT_FALSE(changed([](Channel&) {}, true));
  EXPECT_TRUE(labelsChanged({base}, {base, base}, false));
  EXPECT_TRUE(changed([](Channel& c) { c.frequency = 701; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.state = KL_STATE_PAUSED; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.verifiedCalls = L"K1ABC"; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.recentCalls = L"K1ABC"; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.qrl = L"QRL?"; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.reportHeard = true; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.color = knownCallColor; }, false));
  EXPECT_FALSE(changed([](Channel& c) { c.text = L"CQ"; }, false));
  EXPECT_TRUE(changed([](Channel& c) { c.text = L"CQ"; }, true));
  EXPECT_TRUE(changed([](Channel& c) { c.spans = {{0, 2}}; }, true));
  EXPECT_FALSE(changed([](Channel& c) { c.wpm = 40; }, true));
}

}  // namespace
}  // namespace kestrune
