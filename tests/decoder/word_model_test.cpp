/*
 * Checks the word automaton built by kl_model_init. The tests cover its size, that each state's
 * arc weights are log probabilities summing to one, that ordinary states hang off a single parent,
 * and that junctions list their incoming arcs. They also check how the root's probability divides
 * among word groups and how listed words map onto paths. The fixture builds a fresh model per test
 * in a member initializer. Its helpers walk arcs: spell follows labels into ordinary states,
 * closingArcs counts arcs between two states, and rootWordGroups combines both to find the groups
 * of words that begin and end at root state 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

struct WordModel : ::testing::Test {
  std::unique_ptr<keyloom_word_model> model = std::make_unique<keyloom_word_model>();
  // Initialised after model because members are initialised in declaration order, so the model
  // already exists here.
  int built = kl_model_init(model.get());

  const keyloom_word_state& state(int32_t index) const { return model->states[index]; }

  /* Ordinary states reached from `from` by consuming the labels of text one by one. */
  std::vector<int32_t> spell(int32_t from, const std::string& labels) const {
    // Several states can match a label, since words of different groups keep separate paths; a
    // label with no match leaves the frontier empty for good.
    std::vector<int32_t> frontier{from};
    for (char label : labels) {
      std::vector<int32_t> next;
      for (int32_t s : frontier)
        for (int32_t a = state(s).first_arc; a >= 0; a = model->arcs[a].next) {
          const keyloom_word_state& target = state(model->arcs[a].to);
          // Junction states are skipped, so a spelling never passes through a junction.
          if (target.junction == 0 && target.label == label) next.push_back(model->arcs[a].to);
        }
      frontier = next;
    }
    return frontier;
  }

  int closingArcs(int32_t from, int32_t to) const {
    int count = 0;
    for (int32_t a = state(from).first_arc; a >= 0; a = model->arcs[a].next)
      count += model->arcs[a].to == to;
    return count;
  }

  /* Words of the root that spell `labels` and close straight back into the root. */
  std::multiset<int32_t> rootWordGroups(const std::string& labels) const {
    std::multiset<int32_t> groups;
    for (int32_t s : spell(0, labels))
      if (closingArcs(s, 0) > 0) groups.insert(state(s).group);
    return groups;
  }
};

TEST_F(WordModel, BuildsTheStatedAutomaton) {
  EXPECT_EQ(built, 1);
  EXPECT_EQ(model->overflow, 0);
  EXPECT_EQ(model->state_count, 618);
  EXPECT_EQ(model->arc_count, 970);
  EXPECT_EQ(model->junction_count, 12);
  EXPECT_LE(model->state_count, 3963);
  // State 0 is the first junction, and junction numbers start at 1 because 0 marks an ordinary
  // state.
  EXPECT_EQ(model->junctions[0], 0);
  EXPECT_EQ(state(0).junction, 1);
}

TEST_F(WordModel, OutgoingProbabilitiesSumToOne) {
  for (int32_t s = 0; s < model->state_count; ++s) {
    // States without arcs are skipped here; the next test requires that none exist.
    if (state(s).first_arc < 0) continue;
    double sum = 0.0;
    for (int32_t a = state(s).first_arc; a >= 0; a = model->arcs[a].next) {
      /* The rescoring passes over a word state whose score already misses a full list:
       * no arc may raise a score. */
      EXPECT_LE(model->arcs[a].weight, 0.0f) << "arc " << a;
      // Weights are natural logarithms, so their exponentials must sum to one within 1e-5.
      sum += std::exp(static_cast<double>(model->arcs[a].weight));
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << "state " << s;
  }
}

TEST_F(WordModel, EveryStateLeadsOnAndOrdinaryStatesHaveOneWayIn) {
  std::vector<int> incoming(model->state_count, 0);
  for (int32_t a = 0; a < model->arc_count; ++a) incoming[model->arcs[a].to] += 1;
  for (int32_t s = 0; s < model->state_count; ++s) {
    EXPECT_GE(state(s).first_arc, 0) << "state " << s << " is a dead end";
    if (state(s).junction != 0) continue;
    // An ordinary state has exactly one incoming arc, which must come from its parent and carry
    // the weight stored as its entry.
    EXPECT_EQ(incoming[s], 1) << "state " << s;
    const keyloom_word_state& parent = state(state(s).parent);
    bool fromParent = false;
    for (int32_t a = parent.first_arc; a >= 0; a = model->arcs[a].next)
      if (model->arcs[a].to == s) {
        fromParent = true;
        EXPECT_EQ(state(s).entry, model->arcs[a].weight) << "state " << s;
      }
    EXPECT_TRUE(fromParent) << "state " << s;
  }
}

TEST_F(WordModel, JunctionsListEveryIncomingArcInAscendingOrder) {
  for (int32_t j = 0; j < model->junction_count; ++j) {
    int32_t junction = model->junctions[j];
    EXPECT_EQ(state(junction).junction, j + 1);
    std::vector<int32_t> expected;
    // Scanning arcs from 0 upward makes the expected list ascending, so the chain must hold the
    // same order.
    for (int32_t a = 0; a < model->arc_count; ++a)
      if (model->arcs[a].to == junction) expected.push_back(a);
    std::vector<int32_t> listed;
    for (int32_t a = state(junction).first_in; a >= 0; a = model->arcs[a].next_in)
      listed.push_back(a);
    EXPECT_EQ(listed, expected) << "junction " << j;
  }
}

TEST_F(WordModel, RootMassFollowsTheWordGroups) {
  /* Shares as rounded to the digits given, with half a unit of the last digit as tolerance. */
  struct Case {
    int32_t group;
    double mass;
    double tolerance;
  };
  const Case cases[] = {{KL_TAG_REPORT, 0.55, 0.005}, {KL_TAG_CALLSIGN, 0.34, 0.005},
                        {KL_TAG_OTHER, 0.07, 0.005},  {KL_TAG_WORD, 0.02, 0.005},
                        {KL_TAG_QRL, 0.01, 0.005},    {KL_TAG_KEYWORD, 0.006, 0.0005}};
  // Indexed by group, which assumes every group lies between 0 and KL_TAG_TENTATIVE.
  double mass[KL_TAG_TENTATIVE + 1] = {};
  for (int32_t a = state(0).first_arc; a >= 0; a = model->arcs[a].next)
    mass[state(model->arcs[a].to).group] += std::exp(static_cast<double>(model->arcs[a].weight));
  for (const Case& c : cases)
    EXPECT_NEAR(mass[c.group], c.mass, c.tolerance) << "group " << c.group;
  EXPECT_EQ(mass[KL_TAG_TENTATIVE], 0.0);
}

TEST_F(WordModel, WordsOfDifferentGroupsNeverShareStates) {
  // NA is listed both as a word and as a keyword, and it keeps two separate paths, one per group.
  EXPECT_EQ(rootWordGroups("NA"), (std::multiset<int32_t>{KL_TAG_WORD, KL_TAG_KEYWORD}));

  EXPECT_EQ(rootWordGroups("ANT"), (std::multiset<int32_t>{KL_TAG_WORD}));
  int portable = 0;
  for (int32_t s = 0; s < model->state_count; ++s)
    if (state(s).junction == 0 && state(s).label == '/')
      for (int32_t t : spell(s, "ANT")) {
        EXPECT_EQ(state(t).group, KL_TAG_CALLSIGN);
        portable += 1;
      }
  EXPECT_EQ(portable, 2) << "one after the first and one after the second portable slash";
}

TEST_F(WordModel, WordListedTwiceSharesItsPathAndClosesTwice) {
  std::vector<int32_t> ends = spell(0, "QSB");
  // QSB is listed twice but spells to a single state, so both entries share one path.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(state(ends[0]).group, KL_TAG_WORD);
  EXPECT_EQ(closingArcs(ends[0], 0), 2);

  std::vector<int32_t> once = spell(0, "QSY");
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(closingArcs(once[0], 0), 1);
  /* Both QSB entries strengthen the shared arc into B: it outweighs the single QSY's. */
  EXPECT_GT(state(ends[0]).entry, state(once[0]).entry);
}

TEST_F(WordModel, ClassLabelsStandForCharacterSets) {
  // Labels such as '#' and '*' are matched literally by spell; a run of sixteen '*' closes into
  // the root while seventeen does not.
  EXPECT_EQ(rootWordGroups("5#9"), (std::multiset<int32_t>{KL_TAG_REPORT}));
  EXPECT_EQ(rootWordGroups("##F"), (std::multiset<int32_t>{KL_TAG_WORD}));
  EXPECT_EQ(rootWordGroups("#5O"), (std::multiset<int32_t>{KL_TAG_WORD}));
  EXPECT_EQ(rootWordGroups("+"), (std::multiset<int32_t>{KL_TAG_OTHER}));
  EXPECT_EQ(rootWordGroups(std::string(16, '*')), (std::multiset<int32_t>{KL_TAG_OTHER}));
  EXPECT_TRUE(rootWordGroups(std::string(17, '*')).empty());
}

}  // namespace
}  // namespace kestrune
