#include "wfst_search_fixture.h"

#include "ranked_choice.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace kestrune {
namespace {

const std::string paris = ".--. .- .-. .. ...";

/* Graph nodes used by the hand-made beams: the code of E is a dot (node 5), its element gap
 * (6), character gap (7) and word gap (8). */
const uint16_t rootNode = 0;
const uint16_t dotOfE = 5;
const uint16_t gapAfterDot = 6;
const uint16_t wordGapOfE = 8;

const uint16_t symbolE = 21;
const uint16_t symbolT = 36;

/* A run of equal key states in the keyed frames, numbered from the first frame fed as 1. */
struct KeyedRun {
  bool down;
  uint64_t first;
  uint64_t last;
};

std::vector<KeyedRun> keyedRuns(const std::vector<FrameInput>& frames) {
  std::vector<KeyedRun> runs;
  for (size_t i = 0; i < frames.size(); i++) {
    uint64_t frame = i + 1;
    if (runs.empty() || runs.back().down != frames[i].keyDown)
      runs.push_back({frames[i].keyDown, frame, frame});
    else
      runs.back().last = frame;
  }
  return runs;
}

/* The element events a search has made, settled ones first. */
std::vector<keyloom_event> elementHistory(const std::vector<keyloom_event>& settled,
                                          const std::vector<keyloom_event>& open) {
  std::vector<keyloom_event> all = settled;
  all.insert(all.end(), open.begin(), open.end());
  return all;
}

int32_t signedLength(const KeyedRun& run) {
  int32_t length = static_cast<int32_t>(run.last - run.first + 1);
  return run.down ? length : -length;
}

keyloom_event characterEvent(uint16_t symbol, uint64_t start, uint64_t end, int32_t gap) {
  keyloom_event e{};
  e.start_frame = start;
  e.end_frame = end;
  e.space_prob = -1.0f;
  e.length = gap;
  e.symbol = symbol;
  e.is_symbol = 1;
  return e;
}

/* A hypothesis inside a character: its node and age, where its element began and its character's
 * last and first key-down frames. */
keyloom_hypothesis pendingHypothesis(uint16_t node, uint16_t age, uint64_t boundary,
                                     uint64_t lastMark, uint64_t charStart, float score = 0.0f) {
  keyloom_hypothesis h{};
  h.score = score;
  h.node = node;
  h.age = age;
  h.boundary_frame = boundary;
  h.last_mark_frame = lastMark;
  h.char_start_frame = charStart;
  return h;
}

/* ---- clean keying ---- */

TEST_F(WfstSearch, CleanKeyingRecordsEveryElementAndCharacter) {
  start(false, 20.0f);
  const std::vector<FrameInput> frames = keyedFrames(paris, KeyingFrames{});
  feed(frames);

  /* Every keyed run between the leading and the trailing silence is one element event with
   * its exact frames; the trailing silence is still open. */
  std::vector<KeyedRun> runs = keyedRuns(frames);
  std::vector<keyloom_event> elements =
      elementHistory(latticeStandIn().settledElements, chain(hypothesis(0).element_chain));
  ASSERT_EQ(elements.size(), runs.size() - 2);
  for (size_t i = 0; i < elements.size(); i++) {
    SCOPED_TRACE(i);
    const KeyedRun& run = runs[i + 1];
    EXPECT_EQ(elements[i].start_frame, run.first);
    EXPECT_EQ(elements[i].end_frame, run.last);
    EXPECT_EQ(elements[i].length, signedLength(run));
    EXPECT_EQ(elements[i].is_symbol, 0);
  }

  /* Characters are recorded when their pause is left; S is still pending in its pause. */
  std::vector<keyloom_event> characters = chain(hypothesis(0).symbol_chain);
  ASSERT_EQ(spelled(characters), "PARI");
  const keyloom_wfst_node& pending = kl_wfst_nodes[hypothesis(0).node];
  EXPECT_STREQ(kl_wfst_text(pending.symbol), "S");
  EXPECT_EQ(pending.tone, KL_WFST_TONE_UP);

  /* Each character spans its first to its last key-down frame; its length is the pause after
   * it, and its tag the node of the next character's first element. */
  const size_t marksPerCharacter[] = {4, 2, 3, 2};
  size_t run = 1;
  for (size_t i = 0; i < characters.size(); i++) {
    SCOPED_TRACE(i);
    const KeyedRun& first = runs[run];
    run += 2 * marksPerCharacter[i] - 1;
    const KeyedRun& last = runs[run - 1];
    const KeyedRun& pause = runs[run];
    run += 1;
    EXPECT_EQ(characters[i].start_frame, first.first);
    EXPECT_EQ(characters[i].end_frame, last.last);
    EXPECT_EQ(characters[i].length, -signedLength(pause));
    EXPECT_EQ(characters[i].space_prob, -1.0f);
    EXPECT_EQ(kl_wfst_nodes[characters[i].tag].tone, KL_WFST_TONE_DOWN);
  }
  /* Other hypotheses may have closed a character later than the best one did. */
  EXPECT_GE(slot->last_emit_frame, characters.back().end_frame);
  EXPECT_LE(slot->last_emit_frame, runs[runs.size() - 2].last);
}

TEST_F(WfstSearch, FlushClosesTheOpenElementAndCharacter) {
  start(false, 20.0f);
  const std::vector<FrameInput> frames = keyedFrames(paris, KeyingFrames{});
  feed(frames);
  const uint64_t last = frameNumber;
  const KeyedRun trailing = keyedRuns(frames).back();
  const KeyedRun lastMark = keyedRuns(frames)[keyedRuns(frames).size() - 2];
  slot->display.count = 7;

  flush();

  EXPECT_EQ(slot->display.count, 0u);
  const std::vector<keyloom_event>& committed = latticeStandIn().committed;
  ASSERT_EQ(spelled(committed), "PARIS");
  const keyloom_event& s = committed.back();
  EXPECT_EQ(s.space_prob, 2.0f);
  EXPECT_EQ(s.tag, 0);
  EXPECT_EQ(s.end_frame, lastMark.last);
  EXPECT_EQ(s.length, static_cast<int32_t>(last - lastMark.last));

  const keyloom_event& gap = latticeStandIn().settledElements.back();
  EXPECT_EQ(gap.start_frame, trailing.first);
  EXPECT_EQ(gap.end_frame, last);
  EXPECT_EQ(gap.length, signedLength(trailing));

  /* Nothing more happens: later frames and a second flush are ignored. */
  const size_t calls = latticeStandIn().calls.size();
  const keyloom_hypothesis best = hypothesis(0);
  feed(keyedFrames("-", KeyingFrames{}));
  flush();
  EXPECT_EQ(beams().last_frame, last);
  EXPECT_EQ(latticeStandIn().calls.size(), calls);
  EXPECT_EQ(std::memcmp(&hypothesis(0), &best, sizeof best), 0);
  EXPECT_EQ(spelled(latticeStandIn().committed), "PARIS");
}

TEST_F(WfstSearch, FlushEndsACharacterStillKeyedAtTheLastFrame) {
  start(false, 20.0f);
  KeyingFrames keying;
  keying.trailFrames = 0;
  feed(keyedFrames("-.-", keying));
  const uint64_t last = frameNumber;
  flush();
  const std::vector<keyloom_event>& committed = latticeStandIn().committed;
  ASSERT_EQ(spelled(committed), "K");
  EXPECT_EQ(committed.back().end_frame, last);
  EXPECT_EQ(committed.back().length, 0);
}

TEST_F(WfstSearch, FlushCommitsAnUnfinishedCodeAsUnknown) {
  start(false, 20.0f);
  KeyingFrames keying;
  keying.trailFrames = 3;
  feed(keyedFrames("----", keying));
  flush();
  ASSERT_EQ(spelled(latticeStandIn().committed), "*");
  EXPECT_EQ(latticeStandIn().committed.back().space_prob, 2.0f);
}

/* ---- beam properties on noisy keying ---- */

::testing::AssertionResult beamIsSound(const keyloom_search& search, uint64_t frame) {
  const keyloom_wfst_beams& b = search.beams;
  const keyloom_hypothesis* beam = b.hypotheses;
  if (b.count < 1 || b.count > KL_WFST_BEAM)
    return ::testing::AssertionFailure() << "beam of " << b.count;
  if (b.last_frame != frame) return ::testing::AssertionFailure() << "last frame " << b.last_frame;
  if (beam[0].score != 0.0f) return ::testing::AssertionFailure() << "best score " << beam[0].score;
  std::set<std::pair<uint16_t, uint16_t>> states;
  for (uint32_t i = 0; i < b.count; i++) {
    const keyloom_hypothesis& h = beam[i];
    if (i > 0 && h.score > beam[i - 1].score)
      return ::testing::AssertionFailure() << "hypothesis " << i << " out of order";
    if (!(h.score <= 0.0f && h.score >= -10.0f))
      return ::testing::AssertionFailure() << "score " << h.score;
    bool root = h.node == rootNode;
    if (root ? h.age != 0 : (h.age < 1 || h.age > KL_WFST_AGES))
      return ::testing::AssertionFailure() << "age " << h.age << " at node " << h.node;
    for (uint16_t head : {h.element_chain, h.symbol_chain}) {
      for (uint16_t id = head; id; id = search.store.links[id].parent) {
        const keyloom_event& e = search.store.events[id];
        const keyloom_event_link& l = search.store.links[id];
        if (!l.depth || l.depth != search.store.links[l.parent].depth + 1)
          return ::testing::AssertionFailure() << "chain through freed event " << id;
        if (e.is_symbol != (head == h.symbol_chain))
          return ::testing::AssertionFailure() << "event " << id << " in the wrong chain";
      }
    }
    /* While acquiring, extensions merge by node and age alone. */
    if (search.acquisition_mode && !states.insert({h.node, h.age}).second)
      return ::testing::AssertionFailure()
             << "two hypotheses at node " << h.node << " age " << h.age;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(WfstSearch, BeamStaysOrderedBoundedAndMergedOnNoisyKeying) {
  struct Case {
    bool acquiring;
    double noise;
    uint32_t seed;
  };
  const Case cases[] = {{true, 1.5, 3}, {false, 1.5, 4}, {true, 3.0, 5}, {false, 3.0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    start(c.acquiring, c.acquiring ? 0.0f : 22.0f);
    KeyingFrames keying;
    keying.wpm = 22.0;
    keying.jitter = 0.15;
    keying.noise = c.noise;
    keying.seed = c.seed;
    uint32_t fullBeams = 0;
    feed(keyedFrames("-.-. --.- / -.. . / .--. .- .-. .. ...", keying), [&] {
      ASSERT_TRUE(beamIsSound(slot->search, frameNumber));
      fullBeams += beams().count == KL_WFST_BEAM;
    });
    EXPECT_GT(fullBeams, 0u);
  }
}

/* ---- merging ---- */

class WfstMerge : public WfstSearch {
 protected:
  /* Two hypotheses in the element gap after a dot, with the same age, whose timing and
   * character chains the cases vary. */
  void makeBeam(const keyloom_hypothesis& second) {
    start(false, 20.0f);
    beams().count = 2;
    hypothesis(0) = pendingHypothesis(gapAfterDot, 3, 10, 9, 5);
    hypothesis(1) = second;
  }

  keyloom_hypothesis like(int64_t startShift, int64_t markShift, uint16_t chain = 0) {
    keyloom_hypothesis h =
        pendingHypothesis(gapAfterDot, 3, 10, static_cast<uint64_t>(9 + markShift),
                          static_cast<uint64_t>(5 + startShift), -1.0f);
    h.symbol_chain = chain;
    return h;
  }

  uint16_t intern(uint16_t parent, const keyloom_event& e, uint8_t tag = dotOfE) {
    return kl_wfst_intern(&slot->search.store, parent, &e, tag);
  }
};

TEST_F(WfstMerge, ExtensionsToTheSameStateMergeOnlyWithTheSameTimedSequence) {
  /* The element gap has three edges (itself, a dot, a dash), so merging leaves three
   * hypotheses and keeping the two apart six. */
  struct Case {
    const char* label;
    int64_t startShift, markShift;
    bool merges;
  };
  const Case timing[] = {
      {"same timing", 0, 0, true},
      {"start one frame later", 1, 0, true},
      {"start two frames later", 2, 0, false},
      {"last mark one frame earlier", 0, -1, true},
      {"last mark two frames earlier", 0, -2, false},
  };
  for (const Case& c : timing) {
    SCOPED_TRACE(c.label);
    makeBeam(like(c.startShift, c.markShift));
    advance(0.5f, 11);
    EXPECT_EQ(beams().count, c.merges ? 3u : 6u);
    EXPECT_EQ(hypothesis(0).char_start_frame, 5u) << "the better origin wins";
  }
}

TEST_F(WfstMerge, CharacterChainsMustSpellTheSameAndAgreeInTiming) {
  struct Case {
    const char* label;
    keyloom_event older0, newer0, older1, newer1;
    bool merges;
  };
  const keyloom_event e1 = characterEvent(symbolE, 1, 1, 3);
  const keyloom_event t1 = characterEvent(symbolT, 1, 1, 3);
  const keyloom_event e2 = characterEvent(symbolE, 2, 2, 3);
  const keyloom_event e3 = characterEvent(symbolE, 3, 3, 3);
  const keyloom_event e1long = characterEvent(symbolE, 1, 1, 5);
  const Case cases[] = {
      {"one symbol differs", e1, e1, e1, t1, false},
      {"same symbols, one frame apart", e1, e1, e1, e2, true},
      {"same symbols, two frames apart", e1, e1, e1, e3, false},
      {"pauses two frames apart", e1, e1, e1, e1long, false},
      {"older characters one frame apart", e1, e1, e2, e1, true},
      {"older characters two frames apart", e1, e1, e3, e1, false},
      {"older characters differ", e1, e1, t1, e1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    start(false, 20.0f);
    uint16_t chain0 = intern(intern(0, c.older0), c.newer0);
    uint16_t chain1 = intern(intern(0, c.older1), c.newer1, dotOfE + 1);
    makeBeam(like(0, 0, chain1));
    hypothesis(0).symbol_chain = chain0;
    advance(0.5f, 11);
    EXPECT_EQ(beams().count, c.merges ? 3u : 6u);
  }
}

TEST_F(WfstMerge, EqualScoresKeepTheOrderInWhichTheRankingChoseThem) {
  /* The second hypothesis is a near copy of the first, so its extensions are chosen after
   * those of the third, which score the same but spell something else: among equal scores
   * the new beam keeps that order, not the order of the extensions. */
  start(false, 20.0f);
  const uint16_t spelled = intern(0, characterEvent(symbolE, 1, 1, 3));
  makeBeam(like(2, 0));
  beams().count = 3;
  hypothesis(2) = like(0, 0, spelled);
  advance(0.5f, 11);

  ASSERT_EQ(beams().count, 9u) << "nothing merges or is pruned";
  for (uint32_t i = 0; i < beams().count; i++) {
    if (hypothesis(i).char_start_frame != 7) continue;
    bool thirdBefore = false;
    for (uint32_t j = 0; j < i; j++)
      thirdBefore |=
          hypothesis(j).node == hypothesis(i).node && hypothesis(j).symbol_chain == spelled;
    EXPECT_TRUE(thirdBefore) << "node " << hypothesis(i).node;
  }
}

TEST_F(WfstMerge, MoreSurvivorsThanFitKeepTheRankingsChoiceInScoreOrder) {
  /* Ten spellings with four hypotheses each whose characters start two frames apart: too far
   * apart to merge, close enough to be near copies. Their 120 extensions all survive, many at
   * equal scores, so the new beam must be the ranking's beam's worth, ordered by score and among
   * equal scores in the order the ranking chose them. */
  start(false, 20.0f);
  const uint32_t spellings = 10, copies = 4;
  beams().count = spellings * copies;
  for (uint32_t s = 0; s < spellings; s++) {
    uint16_t chain = 0;
    for (uint32_t bits = s + 2, at = 1; bits > 1; bits >>= 1, at++)
      chain = intern(chain, characterEvent(bits & 1 ? symbolT : symbolE, at, at, 3));
    for (uint32_t c = 0; c < copies; c++) {
      keyloom_hypothesis& h = hypothesis(s * copies + c);
      h = like(int64_t(2 * c), 0, chain);
      h.score = -0.25f * float((s + c) % 4);
      h.char_score = 0.125f * float(s * copies + c);
    }
  }
  const std::vector<keyloom_hypothesis> old(beams().hypotheses, beams().hypotheses + beams().count);
  advance(0.5f, 11);
  ASSERT_EQ(beams().candidate_count, spellings * copies * 3) << "nothing merged";

  /* What the beam holds of each hypothesis made from a candidate. */
  struct Made {
    uint16_t node, age;
    float score, charScore;
    bool operator==(const Made&) const = default;
  };
  std::vector<Made> made;
  for (uint32_t i = 0; i < beams().count; i++)
    made.push_back(
        {hypothesis(i).node, hypothesis(i).age, hypothesis(i).score, hypothesis(i).char_score});

  const keyloom_candidate* candidates = beams().candidates;
  float best = candidates[0].score;
  for (uint32_t i = 0; i < beams().candidate_count; i++) best = std::max(best, candidates[i].score);
  /* The ranking reads the origins from the beam, which the new one took the place of. */
  std::copy(old.begin(), old.end(), beams().hypotheses);
  beams().count = spellings * copies;
  uint16_t survivors[KL_WFST_CANDIDATES];
  uint64_t keys[KL_WFST_CANDIDATES];
  ASSERT_GT(kl_wfst_survivors(slot.get(), best, 0, survivors, keys), KL_WFST_BEAM);
  std::vector<uint16_t> chosen = rankedChoice(*slot, best, 0, decoder->time_scale);
  ASSERT_EQ(chosen.size(), KL_WFST_BEAM);
  std::stable_sort(chosen.begin(), chosen.end(), [&](uint16_t a, uint16_t b) {
    return candidates[a].score - best > candidates[b].score - best;
  });
  bool tieAgainstCandidateOrder = false;
  std::vector<Made> expected;
  for (size_t k = 0; k < chosen.size(); k++) {
    const keyloom_candidate& c = candidates[chosen[k]];
    const keyloom_hypothesis& s = old[c.origin];
    bool completes = kl_wfst_edges[c.edge].symbol && s.last_mark_frame;
    expected.push_back(
        {c.node, c.age, c.score - best, completes ? 0.0f : s.char_score + (c.score - s.score)});
    tieAgainstCandidateOrder |=
        k > 0 && c.score == candidates[chosen[k - 1]].score && chosen[k] < chosen[k - 1];
  }
  EXPECT_TRUE(tieAgainstCandidateOrder) << "the choice must decide some tie";
  EXPECT_TRUE(made == expected);
}

/* ---- self-loops kept apart without the merge test ---- */

bool sameHypotheses(const keyloom_hypothesis* a, const keyloom_hypothesis* b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const keyloom_hypothesis& x = a[i];
    const keyloom_hypothesis& y = b[i];
    if (std::memcmp(&x.score, &y.score, sizeof x.score) != 0 ||
        std::memcmp(&x.char_score, &y.char_score, sizeof x.char_score) != 0 ||
        x.boundary_frame != y.boundary_frame || x.last_mark_frame != y.last_mark_frame ||
        x.char_start_frame != y.char_start_frame || x.element_chain != y.element_chain ||
        x.symbol_chain != y.symbol_chain || x.age != y.age || x.node != y.node ||
        x.element_doubtful != y.element_doubtful || x.char_doubtful != y.char_doubtful)
      return false;
  }
  return true;
}

/* Two hypotheses stay in the same node at the same age, from which on the search may leave their
 * self-loops out of the merge test. */
bool sharesAState(const keyloom_wfst_beams& b) {
  const keyloom_hypothesis* beam = b.hypotheses;
  std::set<std::pair<uint16_t, uint16_t>> states;
  for (uint32_t i = 0; i < b.count; i++)
    if (beam[i].age >= 2 && !states.insert({beam[i].node, beam[i].age}).second) return true;
  return false;
}

TEST_F(WfstSearch, SelfLoopsKeptApartWithoutTheMergeTestDecodeAsWithIt) {
  /* The search remembers which self-loops stay apart; forgetting that before every frame makes
   * it test them all, which must give the same beam frame after frame. Noisy, jittered keying
   * fills the beam with hypotheses in the same node at the same age, some of which merge; the
   * long pause closes the pending characters, and the acquiring case is released and replays. */
  struct Case {
    bool acquiring;
    double noise;
    uint32_t seed;
  };
  const Case cases[] = {{true, 1.5, 7}, {false, 1.5, 8}, {false, 3.0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    KeyingFrames keying;
    keying.wpm = 22.0;
    keying.jitter = 0.15;
    keying.noise = c.noise;
    keying.seed = c.seed;
    keying.trailFrames = kl_frames(decoder.get(), 200.0);
    const std::vector<FrameInput> frames =
        keyedFrames("-.-. --.- / -.. . / .--. .- .-. .. ... / -.- ..-", keying);

    std::vector<std::vector<keyloom_hypothesis>> remembered;
    uint32_t apartFrames = 0, mergedFrames = 0;
    start(c.acquiring, c.acquiring ? 0.0f : 22.0f);
    feed(frames, [&] {
      const keyloom_hypothesis* beam = beams().hypotheses;
      remembered.emplace_back(beam, beam + beams().count);
      apartFrames += beams().distinct_mode != 0 && sharesAState(beams());
      mergedFrames += beams().merged_states != 0;
    });
    EXPECT_GT(apartFrames, 0u) << "no beam had self-loops to keep apart";
    EXPECT_GT(mergedFrames, 0u) << "no self-loops merged";

    size_t frame = 0;
    start(c.acquiring, c.acquiring ? 0.0f : 22.0f);
    feed(frames, [&] {
      ASSERT_LT(frame, remembered.size());
      const std::vector<keyloom_hypothesis>& expected = remembered[frame++];
      ASSERT_EQ(beams().count, expected.size()) << "frame " << frameNumber;
      ASSERT_TRUE(sameHypotheses(beams().hypotheses, expected.data(), beams().count))
          << "frame " << frameNumber;
      beams().distinct_mode = 0;
    });
  }
}

TEST_F(WfstSearch, HypothesesEnteringTheRootAreTestedAgainstThoseAlreadyThere) {
  /* One hypothesis reached the root a frame ago with an E; its twin is still in the word gap
   * with the same E pending. Entering the root it cannot merge with the first, whose character
   * is closed, but a frame later the two spell the same, timed a frame apart, and must. */
  start(false, 20.0f);
  const uint64_t gapStart = 60, lastMark = 59, charStart = 54, frame = 100;
  const keyloom_event e =
      characterEvent(symbolE, charStart, lastMark, static_cast<int32_t>(frame - gapStart));
  const uint16_t closed = kl_wfst_intern(&slot->search.store, 0, &e, rootNode);
  beams().count = 2;
  hypothesis(0) = pendingHypothesis(rootNode, 0, gapStart, 0, 0);
  hypothesis(0).symbol_chain = closed;
  hypothesis(1) = pendingHypothesis(wordGapOfE, static_cast<uint16_t>(frame - gapStart), gapStart,
                                    lastMark, charStart);

  /* Root hypotheses with the E closed at the first or at the second frame. */
  auto twins = [&] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < beams().count; i++)
      n += hypothesis(i).node == rootNode &&
           event(hypothesis(i).symbol_chain).length <= static_cast<int32_t>(frame + 1 - gapStart);
    return n;
  };
  advance(5e-05f, frame + 1);
  EXPECT_EQ(twins(), 2u);
  advance(5e-05f, frame + 2);
  EXPECT_EQ(twins(), 1u);
}

/* ---- the new beam ---- */

TEST_F(WfstSearch, StayingAndLeavingExtensionsOfOneFrameCarryTheirOwnHistory) {
  /* A dot of E four frames old and a word gap after E, both extended along every edge in one
   * low-level frame: the stays record nothing, the edges out of the dot close the dot, and
   * those out of the word gap close the pause and the character E. */
  const uint16_t charGapOfE = 7;
  const uint16_t dashOfT = 1;
  const uint64_t frame = 44;
  start(false, 20.0f);
  beams().count = 2;
  hypothesis(0) = pendingHypothesis(dotOfE, 4, 40, 43, 40);
  hypothesis(1) = pendingHypothesis(wordGapOfE, 34, 10, 9, 5, -1.0f);
  advance(0.5f, frame, 1);

  keyloom_event closedDot{};
  closedDot.start_frame = 40;
  closedDot.end_frame = frame - 1;
  closedDot.length = 4;
  keyloom_event closedGap{};
  closedGap.start_frame = 10;
  closedGap.end_frame = frame - 1;
  closedGap.length = -34;
  const keyloom_event e = characterEvent(symbolE, 5, 9, 34);

  struct Case {
    const char* label;
    uint16_t node, age;
    uint64_t boundary, lastMark, charStart;
    uint8_t charDoubtful;
    const keyloom_event *element, *character;
  };
  const Case cases[] = {
      {"dot stays", dotOfE, 5, 40, frame, 40, 1, nullptr, nullptr},
      {"dot ends in an element gap", gapAfterDot, 1, frame, 43, 40, 1, &closedDot, nullptr},
      {"dot ends in a character gap", charGapOfE, 1, frame, 43, 40, 1, &closedDot, nullptr},
      {"dot ends in a word gap", wordGapOfE, 1, frame, 43, 40, 1, &closedDot, nullptr},
      {"word gap stays", wordGapOfE, 35, 10, 9, 5, 1, nullptr, nullptr},
      {"E ends at the root", rootNode, 0, 10, 0, 0, 0, nullptr, &e},
      {"E is followed by a dot", dotOfE, 1, frame, frame, frame, 1, &closedGap, &e},
      {"E is followed by a dash", dashOfT, 1, frame, frame, frame, 1, &closedGap, &e},
  };
  ASSERT_EQ(beams().count, std::size(cases)) << "nothing merges or is pruned";
  std::map<const keyloom_event*, uint16_t> elementIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const keyloom_hypothesis* found = nullptr;
    for (uint32_t i = 0; i < beams().count; i++)
      if (hypothesis(i).node == c.node && hypothesis(i).age == c.age) found = &hypothesis(i);
    ASSERT_NE(found, nullptr);
    const keyloom_hypothesis& h = *found;
    EXPECT_EQ(h.boundary_frame, c.boundary);
    EXPECT_EQ(h.last_mark_frame, c.lastMark);
    EXPECT_EQ(h.char_start_frame, c.charStart);
    EXPECT_EQ(h.element_doubtful, 1);
    EXPECT_EQ(h.char_doubtful, c.charDoubtful);
    ASSERT_EQ(h.element_chain != 0, c.element != nullptr);
    if (c.element) {
      const keyloom_event& recorded = event(h.element_chain);
      EXPECT_EQ(slot->search.store.links[h.element_chain].parent, 0);
      EXPECT_EQ(recorded.start_frame, c.element->start_frame);
      EXPECT_EQ(recorded.end_frame, c.element->end_frame);
      EXPECT_EQ(recorded.length, c.element->length);
      EXPECT_EQ(recorded.is_symbol, 0);
      auto first = elementIds.emplace(c.element, h.element_chain).first;
      EXPECT_EQ(h.element_chain, first->second) << "one element, one event";
    }
    ASSERT_EQ(h.symbol_chain != 0, c.character != nullptr);
    if (c.character) {
      const keyloom_event& recorded = event(h.symbol_chain);
      EXPECT_EQ(recorded.tag, c.node) << "the node entered tells the characters apart";
      EXPECT_EQ(recorded.symbol, c.character->symbol);
      EXPECT_EQ(recorded.start_frame, c.character->start_frame);
      EXPECT_EQ(recorded.end_frame, c.character->end_frame);
      EXPECT_EQ(recorded.length, c.character->length);
      EXPECT_EQ(recorded.space_prob, c.character->space_prob);
      EXPECT_EQ(h.char_score, 0.0f) << "a new character gains from here";
    }
  }
}

/* ---- single-hypothesis frames ---- */

TEST_F(WfstSearch, StrongSignalFramesPruneKeyDownExtensionsHarder) {
  /* p makes a dot from the root score 9 below staying there: within the loose margin of 10,
   * outside the tight one of 8. */
  const keyloom_wfst_durations& d = slot->search.durations;
  const keyloom_wfst_edge& toDot = kl_wfst_edges[kl_wfst_nodes[rootNode].first_edge + 1];
  double odds = double(d.steps[kl_wfst_duration_index(KL_WFST_ROOT_ROW, 0)].stay) - 9.0 -
                double(d.steps[kl_wfst_duration_index(KL_WFST_ROOT_ROW, 0)].leave) -
                double(toDot.weight);
  float p = static_cast<float>(1.0 / (1.0 + std::exp(-odds)));

  struct Case {
    const char* label;
    bool acquiring;
    int32_t snrCount;
    float snrMean;
    uint32_t low;
    uint32_t survivors;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"strong", false, 5, 3.0f, 0, 1},
      {"weak mean", false, 5, 1.5f, 0, 3},
      {"no key-down frames yet", false, 0, 3.0f, 0, 3},
      {"mean not a number", false, 5, nan, 0, 3},
      {"low level", false, 5, 3.0f, 1, 3},
      {"acquiring selects within 8", true, 5, 3.0f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    start(c.acquiring, 20.0f);
    slot->search_snr_count = c.snrCount;
    slot->search_snr_mean = c.snrMean;
    advance(p, 1, c.low);
    EXPECT_EQ(beams().count, c.survivors);
  }
}

TEST_F(WfstSearch, ShortDashLosesAtMostFourPerFrameToLowEvidence) {
  /* Evidence of -6 per key-down frame, between the floor of -4 and the pruning margin. */
  const uint16_t dashOfT = 1;
  const float logOdds = -6.0f;
  const float p = static_cast<float>(1.0 / (1.0 + std::exp(6.0)));
  struct Case {
    uint16_t age;
    bool floored;
  };
  /* The mean dash lasts about 15 frames at 20 WPM. */
  const Case cases[] = {{2, true}, {10, true}, {20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    start(false, 20.0f);
    ASSERT_GT(slot->search.durations.dah_frames, 10.0f);
    ASSERT_LT(slot->search.durations.dah_frames, 20.0f);
    /* An idle root beside the dash measures the dash's score. */
    beams().count = 2;
    hypothesis(0) = keyloom_hypothesis{};
    hypothesis(1) = pendingHypothesis(dashOfT, c.age, 1, c.age, 1);
    advance(p, uint64_t(c.age) + 1);

    const keyloom_hypothesis *longer = nullptr, *root = nullptr;
    for (uint32_t i = 0; i < beams().count; i++) {
      if (hypothesis(i).node == dashOfT && hypothesis(i).age == c.age + 1) longer = &hypothesis(i);
      if (hypothesis(i).node == rootNode) root = &hypothesis(i);
    }
    ASSERT_NE(longer, nullptr);
    ASSERT_NE(root, nullptr);
    const keyloom_wfst_durations& d = slot->search.durations;
    float evidence = c.floored ? -4.0f : logOdds;
    EXPECT_NEAR(longer->score - root->score,
                d.steps[kl_wfst_duration_index(KL_KIND_DASH, c.age)].stay + evidence -
                    d.steps[kl_wfst_duration_index(KL_WFST_ROOT_ROW, 0)].stay,
                1e-4f);
  }
}

class WfstLongWordGap : public WfstSearch {
 protected:
  /* Starts a search whose word gaps may last very long, which keeps a hypothesis in one alive
   * at any age; returns such a hypothesis, a frame below the age cap. */
  keyloom_hypothesis startInLongWordGap(uint64_t boundary) {
    start(false, 20.0f);
    slot->stats.mu[KL_KIND_WORD_GAP] = std::log(50000.0);
    slot->stats.changed = 1;
    return pendingHypothesis(wordGapOfE, KL_WFST_AGES - 1, boundary, 0, 0);
  }
};

TEST_F(WfstLongWordGap, AgesStopAtTheCap) {
  hypothesis(0) = startInLongWordGap(1);

  for (uint64_t frame : {2049u, 2050u, 2051u}) {
    advance(5e-05f, frame);
    bool found = false;
    for (uint32_t i = 0; i < beams().count; i++)
      found |= hypothesis(i).node == wordGapOfE && hypothesis(i).age == KL_WFST_AGES;
    EXPECT_TRUE(found) << frame;
  }
}

TEST_F(WfstLongWordGap, HypothesesMeetingAtTheCapMerge) {
  /* Two hypotheses one frame apart in a long word gap, otherwise alike: their self-loops reach
   * different ages in the first frame and the same, the cap, in the second, where they merge
   * although the first frame kept them apart. The gap began too late for the pause to close
   * their pending characters. */
  keyloom_hypothesis h = startInLongWordGap(KL_WFST_AGES - 10);
  beams().count = 2;
  hypothesis(0) = h;
  h.age = KL_WFST_AGES - 2;
  h.score = -1.0f;
  hypothesis(1) = h;

  auto atTheCap = [&](uint16_t age) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < beams().count; i++)
      n += hypothesis(i).node == wordGapOfE && hypothesis(i).age == age;
    return n;
  };
  advance(5e-05f, KL_WFST_AGES);
  EXPECT_EQ(atTheCap(KL_WFST_AGES - 1), 1u);
  EXPECT_EQ(atTheCap(KL_WFST_AGES), 1u);
  advance(5e-05f, KL_WFST_AGES + 1);
  EXPECT_EQ(atTheCap(KL_WFST_AGES), 1u);
}

TEST_F(WfstSearch, RestartsAtTheRootWhenNothingSurvives) {
  start(false, 20.0f);
  keyloom_hypothesis h =
      pendingHypothesis(dotOfE, 2, 3, 4, 3, -std::numeric_limits<float>::infinity());
  keyloom_event mark{};
  mark.start_frame = 3;
  mark.end_frame = 3;
  mark.length = 1;
  h.element_chain = kl_wfst_intern(&slot->search.store, 0, &mark, 0);
  hypothesis(0) = h;

  advance(0.9f, 5);
  ASSERT_EQ(beams().count, 1u);
  keyloom_hypothesis root{};
  EXPECT_EQ(std::memcmp(&hypothesis(0), &root, sizeof root), 0);
}

TEST_F(WfstSearch, UnusableProbabilitiesAreCleaned) {
  struct Case {
    const char* label;
    float given, meant;
    bool keyDown;
  };
  const Case cases[] = {
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.5f, true},
      {"certain key down", 1.0f, 0.99999994f, true},
      {"impossible key down", 0.0f, 1e-10f, false},
      {"infinite", std::numeric_limits<float>::infinity(), 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<FrameInput> frames = keyedFrames(paris, KeyingFrames{});
    size_t at = 0;
    while (frames[at].keyDown != c.keyDown || at < 40) at++;
    std::vector<FrameInput> given = frames, meant = frames;
    given[at].p = c.given;
    meant[at].p = c.meant;

    start(false, 20.0f);
    feed(given);
    const keyloom_search withGiven = slot->search;
    const LatticeStandIn recorded = latticeStandIn();

    start(false, 20.0f);
    feed(meant);
    EXPECT_EQ(std::memcmp(withGiven.beams.hypotheses, beams().hypotheses,
                          beams().count * sizeof(keyloom_hypothesis)),
              0);
    EXPECT_EQ(spelled(chain(hypothesis(0).symbol_chain)), "PARI");
    EXPECT_EQ(latticeStandIn().settledElements.size(), recorded.settledElements.size());
  }
}

/* ---- idle channels and long pauses ---- */

TEST_F(WfstSearch, IdleChannelSkipsTheSearch) {
  for (bool acquiring : {true, false}) {
    SCOPED_TRACE(acquiring);
    start(acquiring, 20.0f);
    feed(silentFrames(300));
    EXPECT_EQ(beams().count, 1u);
    EXPECT_EQ(hypothesis(0).node, rootNode);
    EXPECT_EQ(beams().last_frame, 300u);
    EXPECT_EQ(slot->search.store.free_count, KL_WFST_HISTORY - 1u);
    EXPECT_TRUE(latticeStandIn().calls.empty());
  }
}

TEST_F(WfstSearch, LongPauseForcesPendingCharactersOutOnce) {
  /* At 5 WPM a word gap lasts longer than the pause that closes a character. */
  start(false, 5.0f);
  KeyingFrames keying;
  keying.wpm = 5.0;
  keying.trailFrames = 0;
  feed(keyedFrames(".", keying));
  const uint64_t pauseStart = frameNumber + 1;
  const int32_t pause = kl_frames(decoder.get(), 150.0);

  feed(silentFrames(pause));
  for (const LatticeCall& call : latticeStandIn().calls) EXPECT_NE(call.how, KL_LATTICE_FINAL);
  EXPECT_TRUE(latticeStandIn().committed.empty());

  feed(silentFrames(1));
  ASSERT_EQ(frameNumber, pauseStart + pause);
  ASSERT_EQ(latticeStandIn().calls.back().how, KL_LATTICE_FINAL);
  ASSERT_EQ(spelled(latticeStandIn().committed), "E");
  const keyloom_event& e = latticeStandIn().committed[0];
  EXPECT_EQ(e.space_prob, 2.0f);
  EXPECT_EQ(e.length, static_cast<int32_t>(frameNumber - e.end_frame));
  EXPECT_EQ(kl_wfst_nodes[e.tag].symbol, symbolE);
  EXPECT_EQ(slot->last_emit_frame, e.end_frame);

  feed(silentFrames(100));
  EXPECT_EQ(spelled(latticeStandIn().committed), "E");
}

/* ---- acquisition ---- */

TEST_F(WfstSearch, AcquisitionKeepsFramesAsReceived) {
  /* Silence, with a few values the search itself would clean. */
  auto given = [](uint64_t frame) {
    if (frame == 1500 || frame == 3500) return std::numeric_limits<float>::quiet_NaN();
    if (frame == 2500) return 1.0f;
    return 1e-6f * float(frame % 100);
  };
  for (uint64_t frame = 1; frame <= 5000; frame++)
    advance(given(frame), frame, frame % 3 == 0 ? 2u : 0u);
  const keyloom_search& s = slot->search;
  ASSERT_TRUE(s.acquisition_mode);
  EXPECT_EQ(s.ring_start, 905u);
  ASSERT_EQ(s.ring_count, uint32_t(KL_WFST_RING));
  for (uint64_t frame = 905; frame <= 5000; frame++) {
    uint32_t at = (s.ring_index + uint32_t(frame - 905)) % KL_WFST_RING;
    float p = given(frame);
    if (std::isnan(p))
      EXPECT_TRUE(std::isnan(s.ring_p[at])) << frame;
    else
      EXPECT_EQ(s.ring_p[at], p) << frame;
    EXPECT_EQ(s.ring_low[at], frame % 3 == 0 ? 1 : 0) << frame;
  }

  /* Frames out of order are ignored; a gap starts the ring afresh. */
  advance(0.5f, 5000);
  advance(0.5f, 4000);
  EXPECT_EQ(s.ring_count, uint32_t(KL_WFST_RING));
  advance(0.25f, 5010);
  EXPECT_EQ(s.ring_start, 5010u);
  EXPECT_EQ(s.ring_count, 1u);
  EXPECT_EQ(s.ring_index, 0u);
  EXPECT_EQ(s.ring_p[0], 0.25f);
  advance(0.75f, 5011);
  EXPECT_EQ(s.ring_count, 2u);
  EXPECT_EQ(s.ring_p[1], 0.75f);
}

::testing::AssertionResult sameSearch(const keyloom_search& a, const keyloom_search& b) {
  if (a.beams.count != b.beams.count)
    return ::testing::AssertionFailure()
           << a.beams.count << " against " << b.beams.count << " hypotheses";
  const keyloom_hypothesis* x = a.beams.hypotheses;
  const keyloom_hypothesis* y = b.beams.hypotheses;
  for (uint32_t i = 0; i < a.beams.count; i++) {
    if (std::memcmp(&x[i], &y[i], sizeof x[i]) != 0)
      return ::testing::AssertionFailure() << "hypothesis " << i << " differs";
    for (uint16_t head : {x[i].element_chain, x[i].symbol_chain})
      for (uint16_t id = head; id; id = a.store.links[id].parent)
        if (std::memcmp(&a.store.events[id], &b.store.events[id], sizeof(keyloom_event)) != 0 ||
            std::memcmp(&a.store.links[id], &b.store.links[id], sizeof(keyloom_event_link)) != 0)
          return ::testing::AssertionFailure() << "event " << id << " differs";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(WfstSearch, ReleaseReplaysTheKeptFramesInNormalMode) {
  const std::vector<FrameInput> frames = keyedFrames(paris + " / " + paris, KeyingFrames{});
  runReplays = false;
  size_t released = 0;
  while (!released && frameNumber < frames.size()) {
    feed({frames[frameNumber]});
    const keyloom_search& s = slot->search;
    if (s.acquisition_mode) {
      ASSERT_EQ(s.ring_start, 1u);
      ASSERT_EQ(s.ring_count, frameNumber);
      ASSERT_EQ(slot->last_emit_frame, 0u);
    } else {
      released = frameNumber;
    }
  }
  ASSERT_GT(released, 0u);
  const keyloom_search& s = slot->search;
  EXPECT_FALSE(slot->stats.acquiring);
  EXPECT_EQ(s.replay_count, 1u);

  /* The release only begins the replay: the kept frames wait, searched by the caller a few at a
   * time, and the releasing frame is handed over again after them. */
  const uint32_t kept = s.ring_count;
  ASSERT_GE(kept, released - 1);
  uint32_t runs = 0;
  while (kl_wfst_replay_waiting(slot.get())) {
    EXPECT_EQ(s.ring_count, kept);
    EXPECT_EQ(s.replay_done, std::min(kept, 7 * runs));
    EXPECT_LE(slot->last_emit_frame, s.ring_start + s.replay_done);
    kl_wfst_replay_run(decoder.get(), slot.get(), 7);
    runs++;
  }
  EXPECT_EQ(runs, (kept + 6) / 7);
  advance(frames[released - 1].p, released, frames[released - 1].low);
  EXPECT_EQ(beams().last_frame, released);
  EXPECT_EQ(s.ring_count, 0u);
  EXPECT_FALSE(s.replaying);
  EXPECT_GT(slot->last_emit_frame, 0u);
  EXPECT_EQ(slot->search.durations.variance[KL_KIND_DOT],
            std::max(slot->stats.var[KL_KIND_DOT], 0.04));

  /* The replay equals a search that ran in normal mode from the start with the learnt timing
   * model, without teaching it again. */
  std::unique_ptr<keyloom_slot> replayed = std::move(slot);
  slot = std::make_unique<keyloom_slot>();
  resetLatticeStandIn();
  slot->stats = replayed->stats;
  kl_wfst_init(decoder.get(), slot.get());
  ASSERT_FALSE(slot->search.acquisition_mode);
  slot->search.replaying = 1;
  frameNumber = 0;
  feed(std::vector<FrameInput>(frames.begin(), frames.begin() + long(released)));
  EXPECT_TRUE(sameSearch(replayed->search, slot->search));
}

TEST_F(WfstSearch, QuickLockReplaysOnceInAcquisitionMode) {
  /* At 10 WPM the first dot, gap and dash give the speed at once. */
  KeyingFrames keying;
  keying.wpm = 10.0;
  const std::vector<FrameInput> frames = keyedFrames(paris, keying);
  uint64_t locked = 0;
  feed(frames, [&] {
    const keyloom_search& s = slot->search;
    if (!locked && slot->stats.quick_locked) {
      locked = frameNumber;
      EXPECT_TRUE(s.acquisition_mode);
      EXPECT_EQ(s.replay_count, 1u);
      EXPECT_FALSE(s.replaying);
      EXPECT_EQ(s.ring_start, 1u);
      EXPECT_EQ(s.ring_count, frameNumber);
      EXPECT_EQ(s.durations.mean[KL_KIND_DOT], slot->stats.mu[KL_KIND_DOT]);
    }
    if (s.acquisition_mode) {
      EXPECT_EQ(s.replay_count, locked ? 1u : 0u);
    }
  });
  ASSERT_GT(locked, 0u);
  EXPECT_FALSE(slot->search.acquisition_mode);
  EXPECT_EQ(slot->search.replay_count, 2u);
}

TEST_F(WfstSearch, QuietChannelIsReleasedAtTheNextFrame) {
  KeyingFrames keying;
  keying.trailFrames = 0;
  feed(keyedFrames("- . . -", keying));
  const int32_t release = kl_frames(decoder.get(), 75.0);
  feed(silentFrames(release));
  EXPECT_FALSE(slot->stats.acquiring);
  EXPECT_TRUE(slot->search.acquisition_mode);
  const uint32_t kept = slot->search.ring_count;

  /* The next frame begins the replay of the kept ones; it is searched in normal mode when it
   * is handed over again after them, and not kept itself. */
  runReplays = false;
  feed(silentFrames(1));
  EXPECT_FALSE(slot->search.acquisition_mode);
  EXPECT_EQ(slot->search.replay_count, 1u);
  EXPECT_TRUE(kl_wfst_replay_waiting(slot.get()));
  EXPECT_EQ(kept, frameNumber - 1);
  kl_wfst_replay_run(decoder.get(), slot.get(), UINT64_MAX);
  EXPECT_FALSE(kl_wfst_replay_waiting(slot.get()));
  EXPECT_EQ(beams().last_frame, frameNumber - 1);
  EXPECT_EQ(slot->search.ring_count, 0u);
  advance(5e-05f, frameNumber);
  EXPECT_EQ(beams().last_frame, frameNumber);
}

TEST_F(WfstSearch, QuietChannelSettlesItsMarksForTheRelease) {
  /* Elements settle only once the beam is down to one hypothesis, so the timing model has not
   * seen the marks when the quiet stretch reaches K(75); the search settles them when the
   * model's count and the best hypothesis' unsettled marks make four. */
  struct Case {
    const char* code;
    bool released;
  };
  const Case cases[] = {{"- . . -", true}, {"- .. -", true}, {"- .", false}, {".", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    start(true);
    latticeStandIn().onlyWhenSingle = true;
    KeyingFrames keying;
    keying.trailFrames = 0;
    feed(keyedFrames(c.code, keying));
    const int32_t release = kl_frames(decoder.get(), 75.0);
    feed(silentFrames(release - 1));
    ASSERT_EQ(slot->stats.marks_seen, 0);
    feed(silentFrames(1));
    EXPECT_EQ(slot->search.acquisition_mode, !c.released);
    EXPECT_EQ(slot->search.replay_count, c.released ? 1u : 0u);
    feed(silentFrames(200));
    EXPECT_EQ(slot->search.acquisition_mode, !c.released);
  }
}

TEST_F(WfstSearch, FlushWhileAcquiringReplaysInNormalMode) {
  KeyingFrames keying;
  keying.trailFrames = 5;
  feed(keyedFrames("- . ... -", keying));
  ASSERT_TRUE(slot->search.acquisition_mode);
  flush();
  EXPECT_FALSE(slot->search.acquisition_mode);
  EXPECT_EQ(slot->search.replay_count, 1u);
  EXPECT_EQ(slot->search.ring_count, 0u);
  EXPECT_EQ(spelled(latticeStandIn().committed), "TEST");
  EXPECT_EQ(latticeStandIn().committed.back().space_prob, 2.0f);
}

}  // namespace
}  // namespace kestrune
