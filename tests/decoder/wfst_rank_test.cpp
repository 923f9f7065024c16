#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "keyloom_internal.h"
#include "ranked_choice.h"

namespace kestrune {
namespace {

/* Graph nodes by what the ranking asks of them: a key-down node and two pauses. */
const uint8_t dotNode = 5;      /* the dot of E */
const uint8_t gapNode = 2;      /* the element gap after T */
const uint8_t otherGapNode = 6; /* the element gap after E */
const uint8_t nodes[] = {dotNode, gapNode, otherGapNode};

class WfstRank : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = std::make_unique<keyloom_slot>();
    beams = &slot->search.beams;
    beams->count = 2;
  }

  uint16_t add(float score, uint8_t node = gapNode, uint32_t key = 0, uint16_t age = 1,
               uint8_t origin = 0) {
    uint16_t index = uint16_t(beams->candidate_count++);
    beams->candidates[index] = {score, key, age, 0, node, origin};
    return index;
  }

  keyloom_hypothesis& origin(uint32_t i) { return beams->hypotheses[i]; }

  /* The ranking's choice, in its order: the survivors it keeps, by choice key. */
  std::vector<uint16_t> rank(float best, int32_t strong = 0, double timeScale = 1.0) {
    return rankedChoice(*slot, best, strong, timeScale);
  }

  std::unique_ptr<keyloom_slot> slot;
  keyloom_wfst_beams* beams = nullptr;
};

TEST_F(WfstRank, ThresholdsDependOnModeTargetAndSignal) {
  const float below8 = std::nextafter(-8.0f, -100.0f);
  const float below10 = std::nextafter(-10.0f, -100.0f);
  const struct {
    const char* label;
    bool acquiring;
    int32_t strong;
    uint8_t node;
    float score;
    bool passes;
  } cases[] = {
      {"acquiring, exactly best - 8", true, 0, gapNode, -8.0f, true},
      {"acquiring, below best - 8", true, 0, gapNode, below8, false},
      {"acquiring, key down below best - 8", true, 0, dotNode, below8, false},
      {"strong, key down at best - 8", false, 1, dotNode, -8.0f, true},
      {"strong, key down below best - 8", false, 1, dotNode, below8, false},
      {"strong, pause at best - 10", false, 1, gapNode, -10.0f, true},
      {"strong, pause below best - 10", false, 1, gapNode, below10, false},
      {"weak, key down at best - 10", false, 0, dotNode, -10.0f, true},
      {"weak, key down below best - 10", false, 0, dotNode, below10, false},
      {"weak, root at best - 10", false, 0, 0, -10.0f, true},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.label);
    slot->search.acquisition_mode = c.acquiring;
    add(0.0f, otherGapNode);
    add(c.score, c.node, 1);
    add(-1.0f, otherGapNode, 2);
    uint16_t survivors[KL_WFST_CANDIDATES];
    uint64_t keys[KL_WFST_CANDIDATES];
    EXPECT_EQ(kl_wfst_survivors(slot.get(), 0.0f, c.strong, survivors, keys), c.passes ? 3u : 2u);
    std::vector<uint16_t> chosen = rank(0.0f, c.strong);
    EXPECT_EQ(chosen.size(), c.passes ? 3u : 2u);
    EXPECT_EQ(std::count(chosen.begin(), chosen.end(), 1), c.passes ? 1 : 0);
    if (c.passes) {
      EXPECT_EQ(beams->rank_scores[1], c.score);
    }
  }
}

TEST_F(WfstRank, NothingToChooseGivesNothing) {
  EXPECT_TRUE(rank(0.0f).empty());
  add(-20.0f);
  add(-30.0f, dotNode);
  EXPECT_TRUE(rank(0.0f).empty());
  uint16_t survivors[KL_WFST_CANDIDATES];
  uint64_t keys[KL_WFST_CANDIDATES];
  EXPECT_EQ(kl_wfst_survivors(slot.get(), 0.0f, 0, survivors, keys), 0u);
}

/* The order plain selection must give: higher score first, the earlier candidate among equals,
 * pruned ones left out, at most a beam's worth. */
std::vector<uint16_t> expectedPlain(const std::vector<float>& scores, float best) {
  std::vector<uint16_t> order;
  for (size_t i = 0; i < scores.size(); i++)
    if (scores[i] >= best - 10.0f) order.push_back(uint16_t(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](uint16_t a, uint16_t b) { return scores[a] > scores[b]; });
  if (order.size() > KL_WFST_BEAM) order.resize(KL_WFST_BEAM);
  return order;
}

TEST_F(WfstRank, WithoutGroupingTheBestHundredAreChosenEarlierFirst) {
  beams->count = 1;
  std::vector<float> scores;
  for (int i = 0; i < 170; i++) {
    /* Many ties, and every seventh candidate too weak to pass. */
    float score = i % 7 == 3 ? -12.0f : -0.25f * float((i * 37) % 23);
    scores.push_back(score);
    add(score, uint8_t(i % 2 ? gapNode : dotNode));
  }
  float best = *std::max_element(scores.begin(), scores.end());
  std::vector<uint16_t> chosen = rank(best);
  EXPECT_EQ(chosen.size(), 100u);
  EXPECT_EQ(chosen, expectedPlain(scores, best));
}

TEST_F(WfstRank, AcquiringNeverGroups) {
  slot->search.acquisition_mode = 1;
  add(-0.5f, gapNode, 0, 3, 0);
  add(-1.0f, gapNode, 0, 3, 1); /* a near copy, but no groups while acquiring */
  add(-0.75f, otherGapNode);
  EXPECT_EQ(rank(-0.5f), (std::vector<uint16_t>{0, 2, 1}));
  EXPECT_EQ(beams->rank_scores[1], -1.0f);
}

TEST_F(WfstRank, DistinctCandidatesAreChosenBestFirst) {
  const float scores[] = {-2.0f, -0.5f, -3.0f, -0.5f, -1.0f};
  const uint8_t nodes[] = {1, 2, 5, 6, 9};
  for (int i = 0; i < 5; i++) add(scores[i], nodes[i], uint32_t(i * 64 + 17));
  EXPECT_EQ(rank(-0.5f), (std::vector<uint16_t>{1, 3, 4, 0, 2}));
}

TEST_F(WfstRank, NearCopyYieldsToOtherGroups) {
  origin(0) = {};
  origin(0).char_start_frame = 100;
  origin(0).last_mark_frame = 110;
  origin(1) = origin(0);
  origin(1).char_start_frame = 101;
  origin(1).last_mark_frame = 112;

  uint16_t w = add(-3.0f, 1, 5);
  uint16_t a = add(-0.5f, dotNode, 11, 3, 0);
  uint16_t b = add(-1.0f, dotNode, 11, 4, 1);  /* near copy of a */
  uint16_t c = add(-3.0f, dotNode, 11, 10, 1); /* too old to be a copy */
  uint16_t x = add(-2.0f, 9, 6);
  uint16_t z = add(-3.5f, 13, 7);

  /* b drops to -3.0, ties with c and goes first as the earlier member; w ties with both and
   * goes before them as the lower candidate index. */
  EXPECT_EQ(rank(-0.5f), (std::vector<uint16_t>{a, x, w, b, c, z}));
  EXPECT_EQ(beams->rank_scores[b], -3.0f);
  EXPECT_EQ(beams->rank_scores[c], -3.0f);
  EXPECT_EQ(beams->candidates[b].score, -1.0f) << "scores themselves stay";
}

TEST_F(WfstRank, PenaltyFallsOncePerMemberTakenBefore) {
  uint16_t a = add(-0.5f, dotNode, 11, 3);
  uint16_t b = add(-0.6f, dotNode, 11, 3);
  uint16_t c = add(-0.7f, dotNode, 11, 3);
  uint16_t x = add(-2.65f, 9, 6);
  EXPECT_EQ(rank(-0.5f), (std::vector<uint16_t>{a, b, x, c}));
  EXPECT_FLOAT_EQ(beams->rank_scores[b], -2.6f);
  EXPECT_FLOAT_EQ(beams->rank_scores[c], -4.7f);
}

TEST_F(WfstRank, NearCopyToleranceIsTwoNominalFrames) {
  const uint64_t top = UINT64_MAX;
  const struct {
    const char* label;
    double timeScale;
    int32_t ageShift;
    uint64_t startA, startB, markA, markB;
    bool penalised;
  } cases[] = {
      {"identical", 1.0, 0, 50, 50, 60, 60, true},
      {"start t later", 1.0, 0, 50, 52, 60, 60, true},
      {"start t + 1 later", 1.0, 0, 50, 53, 60, 60, false},
      {"start t + 1 earlier", 1.0, 0, 50, 47, 60, 60, false},
      {"last mark t + 1 later", 1.0, 0, 50, 50, 60, 63, false},
      {"age t older", 1.0, 2, 50, 50, 60, 60, true},
      {"age t + 1 older", 1.0, 3, 50, 50, 60, 60, false},
      {"age t + 1 younger", 1.0, -3, 50, 50, 60, 60, false},
      {"half-length frames: t is 4", 0.5, 4, 50, 54, 60, 56, true},
      {"half-length frames: t + 1", 0.5, 0, 50, 55, 60, 60, false},
      {"window clipped at zero", 1.0, 0, 1, 0, 0, 2, true},
      {"window clipped at the top", 1.0, 0, top - 1, top, top, top - 2, true},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.label);
    origin(0).char_start_frame = c.startA;
    origin(0).last_mark_frame = c.markA;
    origin(1).char_start_frame = c.startB;
    origin(1).last_mark_frame = c.markB;
    add(-0.5f, dotNode, 11, 10, 0);
    add(-1.0f, dotNode, 11, uint16_t(10 + c.ageShift), 1);
    add(-1.0f, gapNode, 11, 10, 0);
    rank(-0.5f, 0, c.timeScale);
    EXPECT_EQ(beams->rank_scores[1], c.penalised ? -3.0f : -1.0f);
  }
}

TEST_F(WfstRank, OtherSequenceOrNodeIsNoCopy) {
  /* Same group entry is not enough: only equal node and key make a copy. */
  add(-0.5f, dotNode, 11, 3);
  add(-1.0f, dotNode, 12, 3);
  add(-1.0f, 1, 11, 3);
  rank(-0.5f);
  EXPECT_EQ(beams->rank_scores[1], -1.0f);
  EXPECT_EQ(beams->rank_scores[2], -1.0f);
}

TEST_F(WfstRank, DiverseSelectionStopsAtTheBeamSize) {
  for (int i = 0; i < 150; i++)
    add(-0.01f * float(i), uint8_t(i % 3 ? dotNode : gapNode), uint32_t(i % 4), uint16_t(i));
  std::vector<uint16_t> chosen = rank(0.0f);
  ASSERT_EQ(chosen.size(), 100u);
  std::vector<uint16_t> sorted = chosen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no repeats";
}

TEST_F(WfstRank, EqualScoresPastTheBeamSizeKeepTheEarliest) {
  for (uint32_t i = 0; i < 150; i++) add(-1.0f, dotNode, i);
  std::vector<uint16_t> expected(KL_WFST_BEAM);
  std::iota(expected.begin(), expected.end(), uint16_t(0));
  EXPECT_EQ(rank(0.0f), expected);
}

/* Diverse selection restated plainly: again and again the best remaining candidate (the earlier
 * among equals) is taken and its remaining near copies lose 2; the first beam's worth is the
 * choice. Gives the choice and every candidate's ranking score when it was taken. */
struct PlainDiverse {
  std::vector<uint16_t> chosen;
  std::vector<float> rank;
};

PlainDiverse plainDiverse(const keyloom_wfst_beams& beams, float best, int64_t tolerance) {
  const keyloom_hypothesis* origins = beams.hypotheses;
  PlainDiverse out;
  std::vector<bool> taken(beams.candidate_count, false);
  for (uint32_t i = 0; i < beams.candidate_count; i++)
    out.rank.push_back(beams.candidates[i].score >= best - 10.0f ? beams.candidates[i].score
                                                                 : KL_WFST_PRUNED);
  auto close = [&](int64_t a, int64_t b) { return std::llabs(a - b) <= tolerance; };
  for (;;) {
    int32_t next = -1;
    for (uint32_t i = 0; i < beams.candidate_count; i++)
      if (!taken[i] && out.rank[i] > KL_WFST_PRUNED && (next < 0 || out.rank[i] > out.rank[next]))
        next = int32_t(i);
    if (next < 0) break;
    taken[next] = true;
    if (out.chosen.size() < KL_WFST_BEAM) out.chosen.push_back(uint16_t(next));
    const keyloom_candidate& c = beams.candidates[next];
    for (uint32_t i = 0; i < beams.candidate_count; i++) {
      const keyloom_candidate& d = beams.candidates[i];
      if (taken[i] || out.rank[i] <= KL_WFST_PRUNED || d.node != c.node || d.key != c.key) continue;
      const keyloom_hypothesis& a = origins[c.origin];
      const keyloom_hypothesis& b = origins[d.origin];
      if (close(c.age, d.age) && close(int64_t(a.char_start_frame), int64_t(b.char_start_frame)) &&
          close(int64_t(a.last_mark_frame), int64_t(b.last_mark_frame)))
        out.rank[i] -= 2.0f;
    }
  }
  return out;
}

/* What every way of choosing must agree on, checked against the plain statement: the ranked
 * choice gives its order and scores, each survivor's choice key scored for it alone orders the
 * survivors as it does,
 * kl_wfst_choice_scores gives the same scores, and the keys kept are those of the survivors the
 * ranking chooses, in survivor order. */
void expectThePlainStatement(keyloom_slot& slot, float best, std::vector<uint16_t> chosen) {
  keyloom_wfst_beams& beams = slot.search.beams;
  const uint32_t count = beams.candidate_count;
  PlainDiverse expected = plainDiverse(beams, best, 2);
  EXPECT_EQ(chosen, expected.chosen);
  for (uint32_t i = 0; i < count; i++)
    if (expected.rank[i] > KL_WFST_PRUNED) {
      EXPECT_EQ(beams.rank_scores[i], expected.rank[i]) << "candidate " << i;
    }

  std::vector<uint16_t> survivors(KL_WFST_CANDIDATES);
  std::vector<uint64_t> keys(KL_WFST_CANDIDATES);
  survivors.resize(kl_wfst_survivors(&slot, best, 0, survivors.data(), keys.data()));
  std::vector<uint16_t> passing;
  for (uint32_t i = 0; i < count; i++)
    if (beams.candidates[i].score >= best - 10.0f) passing.push_back(uint16_t(i));
  EXPECT_EQ(survivors, passing);
  std::map<uint16_t, uint64_t> choiceKeys;
  for (uint16_t j = 0; j < survivors.size(); j++) {
    kl_wfst_choice_scores_of(1.0, &slot, survivors.data(), uint32_t(survivors.size()), &j, 1);
    choiceKeys[survivors[j]] = kl_wfst_choice_key(&beams, survivors[j]);
  }
  std::vector<uint16_t> byKey = survivors;
  std::sort(byKey.begin(), byKey.end(),
            [&](uint16_t a, uint16_t b) { return choiceKeys[a] > choiceKeys[b]; });
  byKey.resize(std::min<size_t>(byKey.size(), KL_WFST_BEAM));
  EXPECT_EQ(byKey, expected.chosen) << "choice keys order the candidates";

  kl_wfst_choice_scores(1.0, &slot, survivors.data(), uint32_t(survivors.size()));
  for (uint16_t i : survivors)
    EXPECT_EQ(beams.rank_scores[i], expected.rank[i]) << "choice score of candidate " << i;

  std::map<uint16_t, uint64_t> orderKeys;
  for (size_t j = 0; j < survivors.size(); j++) orderKeys[survivors[j]] = keys[j];
  keys.resize(
      kl_wfst_keep_chosen(&beams, best, survivors.data(), uint32_t(survivors.size()), keys.data()));
  std::sort(expected.chosen.begin(), expected.chosen.end());
  std::vector<uint64_t> chosenKeys;
  for (uint16_t i : expected.chosen) chosenKeys.push_back(orderKeys[i]);
  EXPECT_EQ(keys, chosenKeys);
}

TEST_F(WfstRank, DiverseSelectionMatchesThePlainStatement) {
  /* Many equal scores, every seventh or so pruned, three nodes and a few sequence keys: small
   * groups, and large ones of close ages. */
  const struct {
    uint32_t count;
    uint32_t keys;
    const char* groups;
  } cases[] = {
      {12, 5, "a few small groups"},
      {90, 5, "all survive and fit"},
      {150, 2, "groups of about 25, more than fit"},
      {400, 1, "groups of over a hundred"},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.groups);
    beams->count = 10;
    for (uint32_t h = 0; h < 10; h++) {
      origin(h) = {};
      origin(h).char_start_frame = 100 + (h * 3) % 7;
      origin(h).last_mark_frame = 120 + (h * 5) % 4;
    }
    for (uint32_t i = 0; i < c.count; i++)
      add(-0.25f * float((i * 37) % 47), nodes[i % 3], (i / 3) % c.keys, uint16_t(1 + (i * 11) % 9),
          uint8_t(i % 10));
    expectThePlainStatement(*slot, 0.0f, rank(0.0f));
  }
}

TEST_F(WfstRank, RandomCandidateSetsMatchThePlainStatement) {
  /* Survivors around the beam size, most in groups with near copies, scores on a coarse grid
   * so that many tie (+0 and -0 among them), and a few pruned. */
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SetUp();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    beams->count = KL_WFST_BEAM;
    for (uint32_t h = 0; h < KL_WFST_BEAM; h++) {
      origin(h) = {};
      origin(h).char_start_frame = 200 + below(8);
      origin(h).last_mark_frame = 220 + below(8);
    }
    const uint32_t count = 60 + below(160);
    const uint32_t identities = 1 + below(count / 2);
    for (uint32_t i = 0; i < count; i++) {
      const uint32_t identity = below(identities);
      float score = -0.5f * float(below(23));
      if (score == 0.0f && below(2)) score = -0.0f;
      add(score, nodes[identity % 3], identity / 3, uint16_t(1 + below(8)),
          uint8_t(below(KL_WFST_BEAM)));
    }
    expectThePlainStatement(*slot, 0.0f, rank(0.0f));
  }
}

}  // namespace
}  // namespace kestrune
