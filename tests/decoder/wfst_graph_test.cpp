/*
 * Checks the built Morse decoding graph tables: the node and edge arrays, the per-node lane
 * copies, the symbol texts and the graph validator. Each node owns a packed run of edges that
 * starts at first_edge and opens with a self-loop. edgeInto and walk move through those runs by
 * the kind of the target node, so a test can follow a code from the root one element at a time.
 * The table tests pin counts, layout and log-prior weights. The WfstGraphCheck fixture breaks
 * private copies of the tables one rule at a time to show that kl_wfst_graph_check rejects each
 * fault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

// One row per accepted dot/dash spelling. Several digits and punctuation marks have more than one
// accepted spelling. Texts of two lower-case letters are prosigns, each spelled as a single
// symbol.
struct CodeCase {
  const char* elements;
  const char* text;
};

/* Every code of the graph with the text it must spell, variants included. */
const CodeCase allCodes[] = {
    {"--..--", ","},    {".-.-.-", "."},   {"-..-.", "/"},  {"-----", "0"},   {".----", "1"},
    {".-----", "1"},    {"..---", "2"},    {"..----", "2"}, {"...---", "2"},  {"...--", "3"},
    {"....--", "3"},    {"....-", "4"},    {".....-", "4"}, {".....", "5"},   {"......", "5"},
    {".......", "5"},   {"-....", "6"},    {"-.....", "6"}, {"--...", "7"},   {"--....", "7"},
    {"---..", "8"},     {"---...", "8"},   {"----.", "9"},  {"-...-", "="},   {"-....-", "="},
    {"-.....-", "="},   {"..--..", "?"},   {".--..", "?"},  {"..--.", "?"},   {"..--...", "?"},
    {"...--..", "?"},   {".-", "A"},       {"-...", "B"},   {"-.-.", "C"},    {"-..", "D"},
    {".", "E"},         {"..-.", "F"},     {"--.", "G"},    {"....", "H"},    {"..", "I"},
    {".---", "J"},      {"-.-", "K"},      {".-..", "L"},   {"--", "M"},      {"-.", "N"},
    {"---", "O"},       {".--.", "P"},     {"--.-", "Q"},   {".-.", "R"},     {"...", "S"},
    {"-", "T"},         {"..-", "U"},      {"...-", "V"},   {".--", "W"},     {"-..-", "X"},
    {"-.--", "Y"},      {"--..", "Z"},     {".-.-.", "ar"}, {".-...", "as"},  {"-...-.-", "bk"},
    {"-.-.--.-", "cq"}, {"-..-..-", "dx"}, {"-.--.", "kn"}, {"...-.-", "sk"},
};

/* Prefixes that lead on to longer codes but spell nothing themselves. */
const char* const stepPrefixes[] = {"----",  "---.",   ".-.-",   "..--",   "--..-",  "-.-.-",
                                    "...-.", "-.-.--", "-..-..", "-...-.", "...--.", "-.-.--."};

// Returns the single edge that leaves node for a different node of the given kind, or nullptr if
// there is none. The self-loop is skipped by comparing targets, so asking for a node's own kind
// still finds a forward edge. A second match is recorded as a test failure, but the last match is
// still returned so the caller can carry on.
const keyloom_wfst_edge* edgeInto(uint16_t node, uint8_t kind) {
  const keyloom_wfst_edge* found = nullptr;
  const keyloom_wfst_node& n = kl_wfst_nodes[node];
  for (uint16_t i = 0; i < n.edge_count; i++) {
    const keyloom_wfst_edge& e = kl_wfst_edges[n.first_edge + i];
    if (e.target != node && kl_wfst_nodes[e.target].kind == kind) {
      EXPECT_EQ(found, nullptr) << "two edges from node " << node << " into kind " << +kind;
      found = &e;
    }
  }
  return found;
}

/* Follows a code from the root to the key-down node of its last element; 0 when the graph has no
 * such path. The edges on the way carry no symbol. */
uint16_t walk(const char* elements) {
  // The root is node 0, and 0 is also the failure value; a finished walk can't end there because
  // it always ends on a dot or dash node.
  uint16_t node = 0;
  for (const char* c = elements; *c; c++) {
    // Every element after the first is reached through an element-gap node. For example, ".-" goes
    // root, dot node, element gap, dash node, and ends on A's key-down node.
    if (c != elements) {
      const keyloom_wfst_edge* gap = edgeInto(node, KL_KIND_ELEMENT_GAP);
      if (!gap) return 0;
      EXPECT_EQ(gap->symbol, KL_WFST_SYMBOL_NONE);
      node = gap->target;
    }
    // Any character other than '-' is taken as a dot.
    const keyloom_wfst_edge* down = edgeInto(node, *c == '-' ? KL_KIND_DASH : KL_KIND_DOT);
    if (!down) return 0;
    EXPECT_EQ(down->symbol, KL_WFST_SYMBOL_NONE);
    node = down->target;
  }
  return node;
}

// Weights are natural-log priors, so exp gives back the probability. A missing edge counts as 0,
// so absent choices drop out of a sum.
double prior(const keyloom_wfst_edge* edge) { return edge ? std::exp(double(edge->weight)) : 0.0; }

TEST(WfstGraph, HasTheNodeAndEdgeCountsOfItsCodes) {
  // Indexed by kind. There are six slots because the root has the largest kind value, as the
  // ASSERT_LE below requires.
  int kinds[6] = {};
  uint32_t edges = 0;
  for (int n = 0; n < KL_WFST_NODES; n++) {
    const keyloom_wfst_node& node = kl_wfst_nodes[n];
    ASSERT_LE(node.kind, KL_WFST_KIND_ROOT);
    kinds[node.kind]++;
    // Edge runs are packed back to back in node order, so each first_edge equals the running total
    // of the earlier edge_counts.
    EXPECT_EQ(node.first_edge, edges) << "edges of node " << n << " follow the previous node's";
    edges += node.edge_count;
    // Dot and dash, the two lowest kinds, are key-down nodes; every gap kind is key-up; the root
    // has a tone of its own.
    uint8_t tone = node.kind == KL_WFST_KIND_ROOT ? KL_WFST_TONE_ROOT
                   : node.kind <= KL_KIND_DASH    ? KL_WFST_TONE_DOWN
                                                  : KL_WFST_TONE_UP;
    EXPECT_EQ(node.tone, tone) << "node " << n;
    // Each node's first edge must be a zero-weight self-loop, so staying in a node adds nothing to
    // a path's log score.
    const keyloom_wfst_edge& self = kl_wfst_edges[node.first_edge];
    EXPECT_EQ(self.target, n) << "the self-loop comes first";
    EXPECT_EQ(self.weight, 0.0f);
  }
  EXPECT_EQ(kl_wfst_nodes[0].kind, KL_WFST_KIND_ROOT);
  // The counts per kind add up to 1 + 39 + 37 + 51 + 64 + 64 = 256 nodes. The 64 character-gap and
  // 64 word-gap nodes match the 64 rows of allCodes.
  EXPECT_EQ(kinds[KL_WFST_KIND_ROOT], 1);
  EXPECT_EQ(kinds[KL_KIND_DOT], 39);
  EXPECT_EQ(kinds[KL_KIND_DASH], 37);
  EXPECT_EQ(kinds[KL_KIND_ELEMENT_GAP], 51);
  EXPECT_EQ(kinds[KL_KIND_CHAR_GAP], 64);
  EXPECT_EQ(kinds[KL_KIND_WORD_GAP], 64);
  EXPECT_EQ(edges, 831u);

  // The edge runs total 831, so row 831 lies past the last run and must stay all zero.
  const keyloom_wfst_edge& unused = kl_wfst_edges[831];
  EXPECT_EQ(unused.target, 0);
  EXPECT_EQ(unused.target_class, 0);
  EXPECT_EQ(unused.symbol, 0);
  EXPECT_EQ(unused.weight, 0.0f);
}

// Nodes 1 to 24 hold the first six characters in groups of four. For c = 2 (M), first = 9, so
// nodes 9 to 12 are its dash, element gap, character gap and word gap. Every node in a group, the
// gap nodes included, carries that character's symbol.
TEST(WfstGraph, FirstNodesFollowBreadthFirstDashBeforeDot) {
  /* Key down, element gap, character gap, word gap of T, E, M, N, A, I in turn. */
  const char* const texts[] = {"T", "E", "M", "N", "A", "I"};
  const uint8_t downKinds[] = {KL_KIND_DASH, KL_KIND_DOT,  KL_KIND_DASH,
                               KL_KIND_DOT,  KL_KIND_DASH, KL_KIND_DOT};
  for (int c = 0; c < 6; c++) {
    int first = 1 + 4 * c;
    const uint8_t kinds[] = {downKinds[c], KL_KIND_ELEMENT_GAP, KL_KIND_CHAR_GAP, KL_KIND_WORD_GAP};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(kl_wfst_nodes[first + k].kind, kinds[k]) << "node " << first + k;
      EXPECT_STREQ(kl_wfst_text(kl_wfst_nodes[first + k].symbol), texts[c]);
    }
  }
}

TEST(WfstGraph, EdgeWeightsAreLogPriorsOfTheTargetKind) {
  // Indexed by target kind. The first two priors add to 0.58 + 0.42 = 1 and the last three to 0.65
  // + 0.23 + 0.12 = 1, which PriorsOfEachChoiceSumToOne relies on.
  const float expected[] = {float(std::log(0.58)), float(std::log(0.42)), float(std::log(0.65)),
                            float(std::log(0.23)), float(std::log(0.12))};
  // Pins the float rounding of the logs, so any change in how weights are rounded fails here.
  EXPECT_EQ(expected[0], -0.54472715f);
  EXPECT_EQ(expected[4], -2.1202636f);
  for (int n = 0; n < KL_WFST_NODES; n++) {
    const keyloom_wfst_node& node = kl_wfst_nodes[n];
    for (int i = 0; i < node.edge_count; i++) {
      const keyloom_wfst_edge& e = kl_wfst_edges[node.first_edge + i];
      uint8_t kind = kl_wfst_nodes[e.target].kind;
      // Dot and dash targets keep their kind as their class; every kind at or above the pause
      // class folds into it.
      EXPECT_EQ(e.target_class, std::min<int>(kind, KL_WFST_CLASS_PAUSE));
      // Self-loops and edges back to the root cost nothing. Every other edge costs the log prior
      // of its target's kind.
      float weight = e.target == n || kind == KL_WFST_KIND_ROOT ? 0.0f : expected[kind];
      EXPECT_EQ(e.weight, weight) << "edge " << node.first_edge + i;
    }
  }
}

TEST(WfstGraph, PriorsOfEachChoiceSumToOne) {
  /* Leaving the root, a pause or an element: the choices of what comes next are a distribution
   * wherever all of them exist. */
  EXPECT_NEAR(prior(edgeInto(0, KL_KIND_DOT)) + prior(edgeInto(0, KL_KIND_DASH)), 1.0, 1e-6);
  // Counts the choice sets found complete. More than 128 must be complete, so the sums can't pass
  // only because most sets are partial.
  int complete = 0;
  for (uint16_t n = 1; n < KL_WFST_NODES; n++) {
    const keyloom_wfst_edge* dot = edgeInto(n, KL_KIND_DOT);
    const keyloom_wfst_edge* dash = edgeInto(n, KL_KIND_DASH);
    const keyloom_wfst_edge* gaps[] = {edgeInto(n, KL_KIND_ELEMENT_GAP),
                                       edgeInto(n, KL_KIND_CHAR_GAP),
                                       edgeInto(n, KL_KIND_WORD_GAP)};
    // A partial set, where some continuation does not exist, may sum to less than one but never to
    // more.
    double elements = prior(dot) + prior(dash);
    double pauses = prior(gaps[0]) + prior(gaps[1]) + prior(gaps[2]);
    EXPECT_LE(elements, 1.0 + 1e-6) << "node " << n;
    EXPECT_LE(pauses, 1.0 + 1e-6) << "node " << n;
    if (dot && dash) {
      EXPECT_NEAR(elements, 1.0, 1e-6) << "node " << n;
      complete++;
    }
    if (gaps[0] && gaps[1] && gaps[2]) {
      EXPECT_NEAR(pauses, 1.0, 1e-6) << "node " << n;
      complete++;
    }
  }
  EXPECT_GT(complete, 128);
}

TEST(WfstGraph, EveryCodeWalksToItsSymbol) {
  for (const CodeCase& code : allCodes) {
    SCOPED_TRACE(code.elements);
    uint16_t down = walk(code.elements);
    ASSERT_NE(down, 0);
    uint16_t symbol = kl_wfst_nodes[down].symbol;
    EXPECT_STREQ(kl_wfst_text(symbol), code.text);

    // A finished code must be able to end with either a character gap or a word gap, and neither
    // of those edges emits anything itself.
    const keyloom_wfst_edge* characterGap = edgeInto(down, KL_KIND_CHAR_GAP);
    const keyloom_wfst_edge* wordGap = edgeInto(down, KL_KIND_WORD_GAP);
    ASSERT_NE(characterGap, nullptr);
    ASSERT_NE(wordGap, nullptr);
    EXPECT_EQ(characterGap->symbol, KL_WFST_SYMBOL_NONE);
    EXPECT_EQ(wordGap->symbol, KL_WFST_SYMBOL_NONE);

    /* The character is emitted when its pause is left, whichever way. */
    for (uint16_t pause : {characterGap->target, wordGap->target}) {
      EXPECT_EQ(kl_wfst_nodes[pause].symbol, symbol);
      const keyloom_wfst_node& node = kl_wfst_nodes[pause];
      // Index 0 is the self-loop, which emits nothing. Every other edge out of a pause emits the
      // character, so the symbol comes out once, when the pause is left.
      for (int i = 1; i < node.edge_count; i++)
        EXPECT_EQ(kl_wfst_edges[node.first_edge + i].symbol, symbol);
      // A new element after a pause goes straight to the first dot node (5, E) or the first dash
      // node (1, T), as laid out in FirstNodesFollowBreadthFirstDashBeforeDot.
      EXPECT_EQ(edgeInto(pause, KL_KIND_DOT)->target, 5);
      EXPECT_EQ(edgeInto(pause, KL_KIND_DASH)->target, 1);
    }
    // Only the word-gap pause also offers the way back to the root.
    EXPECT_NE(edgeInto(wordGap->target, KL_WFST_KIND_ROOT), nullptr);
  }
}

TEST(WfstGraph, StepPrefixesSpellNothing) {
  for (const char* prefix : stepPrefixes) {
    SCOPED_TRACE(prefix);
    uint16_t down = walk(prefix);
    ASSERT_NE(down, 0);
    EXPECT_EQ(kl_wfst_nodes[down].symbol, KL_WFST_SYMBOL_NONE);
    // A prefix can't end a character: it has no character-gap or word-gap edge, only an element
    // gap leading on to a longer code.
    EXPECT_EQ(edgeInto(down, KL_KIND_CHAR_GAP), nullptr);
    EXPECT_EQ(edgeInto(down, KL_KIND_WORD_GAP), nullptr);
    EXPECT_NE(edgeInto(down, KL_KIND_ELEMENT_GAP), nullptr);
  }
}

TEST(WfstGraph, FourDashesLeadOnlyToZeroOrNine) {
  uint16_t down = walk("----");
  ASSERT_NE(down, 0);
  // Two edges: the self-loop and the element gap, because "----" spells nothing.
  EXPECT_EQ(kl_wfst_nodes[down].edge_count, 2);
  const keyloom_wfst_edge* gap = edgeInto(down, KL_KIND_ELEMENT_GAP);
  ASSERT_NE(gap, nullptr);
  const keyloom_wfst_node& pause = kl_wfst_nodes[gap->target];
  // The pause after it holds its self-loop and two continuations, whose targets spell 9 and 0 in
  // that order.
  ASSERT_EQ(pause.edge_count, 3);
  std::vector<std::string> next;
  for (int i = 1; i < 3; i++)
    next.push_back(kl_wfst_text(kl_wfst_nodes[kl_wfst_edges[pause.first_edge + i].target].symbol));
  EXPECT_EQ(next, (std::vector<std::string>{"9", "0"}));
}

TEST(WfstGraph, ProsignCodeSpellsTwoLowerCaseLetters) {
  uint16_t down = walk("-.-.--.-");
  ASSERT_NE(down, 0);
  // Symbol 46 falls in the range 43 to 49 that TextOfSymbol shows holding the prosigns.
  EXPECT_EQ(kl_wfst_nodes[down].symbol, 46);
  EXPECT_STREQ(kl_wfst_text(46), "cq");
}

// The expansion reads a node's edges only through its lanes: every lane must carry its edge, and
// the lanes past the node's edges nothing any extension survives.
TEST(WfstGraph, LanesCarryEachNodesEdges) {
  for (int n = 0; n < KL_WFST_NODES; n++) {
    const keyloom_wfst_node& node = kl_wfst_nodes[n];
    const keyloom_wfst_lanes& lanes = kl_wfst_lanes[n];
    SCOPED_TRACE(testing::Message() << "node " << n);
    EXPECT_EQ(lanes.first_edge, node.first_edge);
    // Each kind uses the duration row numbered by its kind value; the root uses the separate
    // KL_WFST_ROOT_ROW instead.
    EXPECT_EQ(lanes.duration_row,
              node.kind == KL_WFST_KIND_ROOT ? int(KL_WFST_ROOT_ROW) : node.kind);
    for (int i = 0; i < KL_WFST_LANES; i++) {
      SCOPED_TRACE(testing::Message() << "lane " << i);
      // Lanes past the node's edges get a -INFINITY weight, so any score extended through them
      // stays -INFINITY and loses every comparison.
      if (i >= node.edge_count) {
        EXPECT_EQ(lanes.weight[i], -INFINITY);
        continue;
      }
      const keyloom_wfst_edge& e = kl_wfst_edges[node.first_edge + i];
      EXPECT_EQ(lanes.weight[i], e.weight);
      // down is a mask: all ones when the target is a dot or a dash, zero when its class is pause.
      EXPECT_EQ(lanes.down[i], e.target_class == KL_WFST_CLASS_PAUSE ? 0u : ~0u);
      EXPECT_EQ(lanes.target[i], e.target);
      EXPECT_EQ(lanes.symbol[i], e.symbol);
      // The lane state packs the target node with a flag that is 0 only on edges into the root.
      EXPECT_EQ(lanes.state[i], KL_WFST_STATE(e.target, e.target == 0 ? 0 : 1));
    }
  }
}

TEST(WfstGraph, TextOfSymbol) {
  // Symbols 0, 1 and any value from 50 upward read as "*". Symbols 17 to 42 run A to Z, and 43 to
  // 49 are the two-letter prosigns.
  const struct {
    uint16_t symbol;
    const char* text;
  } cases[] = {{0, "*"},   {1, "*"},   {2, ","},  {17, "A"},   {42, "Z"},
               {43, "ar"}, {49, "sk"}, {50, "*"}, {65535, "*"}};
  for (const auto& c : cases) EXPECT_STREQ(kl_wfst_text(c.symbol), c.text) << "symbol " << c.symbol;
  EXPECT_STREQ(kl_wfst_symbols[0], "");
}

// Holds mutable copies of the graph tables. SetUp refills them, so a case can break one field and
// then be restored by calling SetUp again.
class WfstGraphCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(nodes, kl_wfst_nodes, sizeof nodes);
    std::memcpy(edges, kl_wfst_edges, sizeof edges);
  }

  keyloom_wfst_node nodes[KL_WFST_NODES];
  keyloom_wfst_edge edges[KL_WFST_EDGE_ROWS];
};

TEST_F(WfstGraphCheck, BuiltTablesPass) {
  // The validator accepts both the compiled-in tables and an unaltered copy of them.
  EXPECT_EQ(kl_wfst_graph_valid(), 1);
  EXPECT_EQ(kl_wfst_graph_check(nodes, edges), 1);
}

TEST_F(WfstGraphCheck, EachBrokenInvariantFails) {
  // The last node's edge run ends just before the zero padding row, so moving its first_edge on by
  // one pushes the run past the real edges.
  const uint16_t lastNode = KL_WFST_NODES - 1;
  // In turn, the cases break: a target class, a weight, an edge count, an edge run, a symbol, a
  // kind or a target, and then make two edges share one target and leave a node with no way in.
  // The invalid values are 0 or 5 edges, symbol 50, kind 6, and target 256, which is one past the
  // last of the 256 nodes.
  const struct {
    const char* label;
    std::function<void(keyloom_wfst_node*, keyloom_wfst_edge*)> mutate;
  } cases[] = {
      {"root target class", [](auto*, auto* e) { e[1].target_class = KL_WFST_CLASS_DASH; }},
      {"last edge target class", [](auto*, auto* e) { e[830].target_class = KL_WFST_CLASS_DOT; }},
      {"infinite weight", [](auto*, auto* e) { e[400].weight = INFINITY; }},
      {"minus infinite weight", [](auto*, auto* e) { e[2].weight = -INFINITY; }},
      {"not-a-number weight", [](auto*, auto* e) { e[57].weight = NAN; }},
      {"fifth edge", [](auto* n, auto*) { n[0].edge_count = 5; }},
      {"no edge", [](auto* n, auto*) { n[100].edge_count = 0; }},
      {"edges past the table",
       [=](auto* n, auto*) { n[lastNode].first_edge = n[lastNode].first_edge + 1; }},
      {"node symbol 50", [](auto* n, auto*) { n[7].symbol = 50; }},
      {"node kind 6", [](auto* n, auto*) { n[9].kind = 6; }},
      {"edge target 256", [](auto*, auto* e) { e[5].target = 256; }},
      {"edge symbol 50", [](auto*, auto* e) { e[20].symbol = 50; }},
      {"repeated target",
       [](auto* n, auto* e) {
         // Node 1 is T's dash node. Its third edge is pointed back at node 1 with the matching
         // dash class, so only the repeated target is wrong.
         e[n[1].first_edge + 2].target = 1;
         e[n[1].first_edge + 2].target_class = KL_WFST_CLASS_DASH;
       }},
      {"unreachable node", [](auto* n, auto* e) { e[n[1].first_edge + 3].target = 8; }},
  };
  for (const auto& c : cases) {
    // SetUp restores pristine copies before each mutation, so one case's damage never carries into
    // the next.
    SetUp();
    c.mutate(nodes, edges);
    EXPECT_EQ(kl_wfst_graph_check(nodes, edges), 0) << c.label;
  }
}

TEST_F(WfstGraphCheck, AnyWrongTargetClassFails) {
  // Samples every 13th edge. Among three classes, (class + 1) % 3 always differs from the
  // original, so each sampled edge ends up wrong.
  for (uint32_t e = 0; e < KL_WFST_EDGES; e += 13) {
    SetUp();
    edges[e].target_class = uint8_t((edges[e].target_class + 1) % 3);
    EXPECT_EQ(kl_wfst_graph_check(nodes, edges), 0) << "edge " << e;
  }
}

}  // namespace
}  // namespace kestrune
