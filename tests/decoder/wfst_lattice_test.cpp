/*
 * Drives the real convergence, lattice, commit, rescoring and preview functions through a
 * SearchChannel, whose store, beam and slot each test fills by hand. Convergence tests check which
 * shared element events reach the timing statistics, and that a finding of no shared history is
 * dropped once event ids are handed out again. Build tests check how chains merge into nodes, and
 * the caps on letters, nodes and arcs. Commit tests check what normal, forced and final updates
 * move into the committed list and what the beam keeps. Rescoring and preview tests check the
 * chosen path and the tentative display records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "keyloom_internal.h"
#include "search_channel.h"

namespace kestrune {
namespace {

/* Arcs leaving node k, following its list. */
int arcsFrom(const keyloom_lattice& l, uint16_t k) {
  // Follows the node's singly linked arc list until KL_LATTICE_NONE, so a node with no outgoing
  // arcs, such as a chain's end, gives 0.
  int n = 0;
  for (uint16_t a = l.nodes[k].first_arc; a != KL_LATTICE_NONE; a = l.arcs[a].next) n++;
  return n;
}

/* Letters of the lattice's longest node. */
uint16_t longestNode(const keyloom_lattice& l) {
  // Scans every node, node 0 included, and keeps the largest length.
  uint16_t longest = 0;
  for (uint16_t k = 0; k < l.node_count; k++)
    longest = l.nodes[k].length > longest ? l.nodes[k].length : longest;
  return longest;
}

// Each accessor reaches into the fixture channel's slot. Looping tests build a local SearchChannel
// per case, so no case inherits another's store or statistics.
class WfstLattice : public ::testing::Test {
 protected:
  keyloom_hypothesis& hypothesis(uint32_t i) { return ch.hypothesis(i); }
  keyloom_event_store& store() { return ch.slot->search.store; }
  keyloom_lattice& lattice() { return ch.slot->search.lattice; }
  keyloom_wfst_beams& beams() { return ch.slot->search.beams; }
  const keyloom_event& event(uint16_t id) { return store().events[id]; }
  const keyloom_event_link& link(uint16_t id) { return store().links[id]; }

  void update(int32_t how) { kl_wfst_lattice_update(ch.decoder.get(), ch.slot.get(), how); }
  void converge() { kl_wfst_check_convergence(ch.decoder.get(), ch.slot.get()); }
  void preview() { kl_wfst_preview(ch.decoder.get(), ch.slot.get()); }
  void closeWords() { kl_word_emit(ch.decoder.get(), ch.slot.get(), 1); }

  uint32_t liveCharacters() {
    // A nonzero depth marks a live id. Ids run from 1 to store().highest because 0 is the empty
    // chain.
    uint32_t n = 0;
    for (uint32_t id = 1; id <= store().highest; id++)
      n += store().links[id].depth && store().events[id].is_symbol;
    return n;
  }

  /* The symbols along the rescored path. */
  std::string pathText() {
    // Concatenates the text of each arc on the rescored path, so a two-letter symbol adds both its
    // letters.
    std::string out;
    for (uint16_t i = 0; i < lattice().path_count; i++)
      out += kl_wfst_text(lattice().arcs[lattice().path[i]].symbol);
    return out;
  }

  std::string displayText() {
    std::string out;
    // Each display record contributes its ch byte, so the result can be compared as a plain
    // string.
    for (uint64_t i = 0; i < ch.slot->display.count; i++)
      out += static_cast<char>(ch.slot->display.records[i].ch);
    return out;
  }

  SearchChannel ch;
};

/* ---- element convergence ---- */

TEST_F(WfstLattice, ConvergenceSettlesSharedElementsOldestFirst) {
  // Two shared elements end at frames 5 and 10 with lengths 5 and -5. Each hypothesis then adds
  // its own third element, so the newest event common to all is the second one.
  uint16_t shared =
      ch.intern(ch.intern(0, SearchChannel::element(5, 5)), SearchChannel::element(10, -5));
  const int32_t thirds[] = {15, 5, -20};
  ch.setBeam(3);
  for (uint32_t i = 0; i < 3; i++)
    hypothesis(i).element_chain = ch.intern(shared, SearchChannel::element(11 + 20, thirds[i]));

  // One convergence should settle both shared events oldest first: the window gets durations 5
  // then -5, and last_end_frame becomes 10.
  converge();

  const keyloom_stats& stats = ch.slot->stats;
  ASSERT_EQ(stats.count, 2);
  EXPECT_EQ(stats.window[0].duration, 5);
  EXPECT_EQ(stats.window[0].end_frame, 5u);
  EXPECT_EQ(stats.window[1].duration, -5);
  EXPECT_EQ(stats.last_end_frame, 10u);
  EXPECT_EQ(stats.marks_seen, 1);
  // After settling, each third element is a root at depth 1 with parent 0, and its length is
  // untouched.
  for (uint32_t i = 0; i < 3; i++) {
    const uint16_t third = hypothesis(i).element_chain;
    EXPECT_EQ(event(third).length, thirds[i]);
    EXPECT_EQ(link(third).depth, 1);
    EXPECT_EQ(link(third).parent, 0);
  }
  // An empty store has KL_WFST_HISTORY - 1 free ids; the two settled events are freed and the
  // three thirds stay live.
  EXPECT_EQ(store().free_count, KL_WFST_HISTORY - 1u - 3u);
}

// A single hypothesis shares its whole history with itself, so both events settle and the store
// empties in either case. Only the normal replay moves last_end_frame, to 10; in neither case does
// anything reach stats.count.
TEST_F(WfstLattice, ConvergenceDuringAReplayTeachesTheModelNothingNew) {
  const struct {
    const char* label;
    int32_t acquisition;
    uint64_t lastEndFrame;
  } cases[] = {
      {"normal replay keeps the newest end", 0, 10},
      {"acquisition replay leaves the model alone", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    fresh.slot->search.replaying = 1;
    fresh.slot->search.acquisition_mode = c.acquisition;
    fresh.hypothesis(0).element_chain =
        fresh.intern(fresh.intern(0, SearchChannel::element(5, 5)), SearchChannel::element(10, -5));
    kl_wfst_check_convergence(fresh.decoder.get(), fresh.slot.get());
    EXPECT_EQ(fresh.slot->stats.count, 0);
    EXPECT_EQ(fresh.slot->stats.last_end_frame, c.lastEndFrame);
    EXPECT_EQ(fresh.hypothesis(0).element_chain, 0);
    EXPECT_EQ(fresh.slot->search.store.free_count, KL_WFST_HISTORY - 1u);
  }
}

// The two chains start at different roots, so the common element is 0 and both heads stay as they
// were.
TEST_F(WfstLattice, NothingSettlesWhileTheHypothesesDisagreeFromTheStart) {
  ch.setBeam(2);
  hypothesis(0).element_chain = ch.intern(0, SearchChannel::element(5, 5));
  hypothesis(1).element_chain = ch.intern(0, SearchChannel::element(7, 7));
  converge();
  EXPECT_EQ(ch.slot->stats.count, 0);
  EXPECT_EQ(event(hypothesis(0).element_chain).length, 5);
  EXPECT_EQ(event(hypothesis(1).element_chain).length, 7);
}

// Case 1: the new third chain passes through start and then a new element, so only start settles
// (count 1). Case 2: the new third chain extends best, so the common event is shared at depth 2,
// and start and shared settle (count 2). In both cases window[0] is start's duration 5.
TEST_F(WfstLattice, ChainThatStartedApartSettlesOnceAReadingOfTheSharedStartTakesItsPlace) {
  /* The hypothesis that showed the chains to share nothing is replaced in the same beam place
   * by one that shares their start, while the best chain grows by an element. */
  const struct {
    const char* label;
    bool afterBest; /* the new reading is one element after the best chain's head */
    uint32_t settled;
  } cases[] = {
      {"a reading of the start through elements not looked at before", false, 1},
      {"one element after the best chain's head", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    const uint16_t start = fresh.intern(0, SearchChannel::element(5, 5));
    const uint16_t shared = fresh.intern(start, SearchChannel::element(10, -5));
    fresh.setBeam(3);
    fresh.hypothesis(0).element_chain = fresh.intern(shared, SearchChannel::element(31, 15));
    fresh.hypothesis(1).element_chain = fresh.intern(shared, SearchChannel::element(31, 5));
    fresh.hypothesis(2).element_chain =
        fresh.intern(fresh.intern(0, SearchChannel::element(7, 7)), SearchChannel::element(20, -3));
    kl_wfst_check_convergence(fresh.decoder.get(), fresh.slot.get());
    // The third hypothesis shares nothing with the others, so the first check must settle nothing.
    // The second check must not reuse that finding.
    ASSERT_EQ(fresh.slot->stats.count, 0);

    const uint16_t best = fresh.hypothesis(0).element_chain;
    fresh.hypothesis(0).element_chain = fresh.intern(best, SearchChannel::element(40, -4));
    fresh.hypothesis(2).element_chain =
        c.afterBest ? fresh.intern(best, SearchChannel::element(40, -9))
                    : fresh.intern(fresh.intern(start, SearchChannel::element(10, -6)),
                                   SearchChannel::element(31, -20));
    kl_wfst_check_convergence(fresh.decoder.get(), fresh.slot.get());
    // Settling the same elements again would add further window entries, so the exact count also
    // proves that nothing settled twice.
    ASSERT_EQ(fresh.slot->stats.count, c.settled);
    EXPECT_EQ(fresh.slot->stats.window[0].duration, 5);
  }
}

// After the first check records that the two heads share nothing, the id second is handed out
// again for an event whose parent is first. The heads then share first, and convergence must see
// it.
TEST_F(WfstLattice, ChainsThatSharedNothingAreLookedAtAgainOnceTheirIdsMayMeanOtherEvents) {
  /* The same two chain heads at the same places share an element once the second id stands
   * for another event, handed out again after a collection or a new search, also when the
   * collections have come round to the count they were remembered at. */
  const struct {
    const char* label;
    bool newSearch;
    bool epochsWrap;
  } cases[] = {
      {"the second head freed and its id handed out again", false, false},
      {"the store emptied for a new search", true, false},
      {"the id handed out again as the collections wrap", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    keyloom_chain_roots& roots = fresh.slot->search.lattice.roots;
    if (c.epochsWrap) {
      roots.collections = fresh.slot->search.store.collections;
      roots.epoch = 1;
    }
    fresh.setBeam(2);
    const uint16_t first = fresh.intern(0, SearchChannel::element(5, 5));
    const uint16_t second = fresh.intern(0, SearchChannel::element(7, 7));
    fresh.hypothesis(0).element_chain = first;
    fresh.hypothesis(1).element_chain = second;
    kl_wfst_check_convergence(fresh.decoder.get(), fresh.slot.get());
    ASSERT_EQ(fresh.slot->stats.count, 0);
    if (c.epochsWrap) roots.epoch = KL_CHAIN_EPOCH_LIMIT - 1;

    if (c.newSearch) {
      kl_wfst_reset_search_state(&fresh.slot->search);
      fresh.setBeam(2);
      // A reset store hands out the same id for the same first event, so the head values match
      // those seen before the reset.
      ASSERT_EQ(fresh.intern(0, SearchChannel::element(5, 5)), first);
    } else {
      fresh.hypothesis(1).element_chain = 0;
      kl_wfst_collect(&fresh.slot->search, 0, 0);
    }
    fresh.hypothesis(0).element_chain = first;
    fresh.hypothesis(1).element_chain = fresh.intern(first, SearchChannel::element(9, -2));
    // The new event must reuse the id second; otherwise the case would not test a reused id at
    // all.
    ASSERT_EQ(fresh.hypothesis(1).element_chain, second);

    kl_wfst_check_convergence(fresh.decoder.get(), fresh.slot.get());
    // first is hypothesis 0's whole chain, so settling it leaves that chain empty.
    EXPECT_EQ(fresh.slot->stats.count, 1);
    EXPECT_EQ(fresh.hypothesis(0).element_chain, 0);
  }
}

/* ---- lattice build ---- */

TEST_F(WfstLattice, BuildMergesChainsIntoCharacterPositions) {
  uint16_t cq = ch.spell(0, "CQ");
  ch.setBeam(3);
  hypothesis(0).symbol_chain = ch.spell(cq, "DE", 2, -1.0f);
  hypothesis(0).char_score = -4.0f;
  /* Other readings of the same two characters. */
  hypothesis(1).symbol_chain = ch.spell(cq, "NI", 2, -2.0f);
  hypothesis(1).char_score = -3.0f;
  /* A third character keyed later opens a position of its own. */
  hypothesis(2).symbol_chain = ch.spell(cq, "T", 3, -1.0f);
  hypothesis(2).char_score = -1.0f;

  EXPECT_EQ(kl_wfst_lattice_build(ch.slot.get()), 0);
  EXPECT_EQ(lattice().node_count, 6);
  EXPECT_EQ(lattice().arc_count, 7);
  EXPECT_EQ(longestNode(lattice()), 4);
  const keyloom_lattice_node& end =
      lattice().nodes[lattice().lattice_map[hypothesis(0).symbol_chain]];
  EXPECT_EQ(lattice().lattice_map[hypothesis(1).symbol_chain],
            lattice().lattice_map[hypothesis(0).symbol_chain]);
  EXPECT_EQ(end.length, 4);
  // Hypotheses 0 and 1 end at the same node, which keeps the better of their character scores, -4
  // and -3.
  EXPECT_EQ(end.best_score, -3.0f);
  EXPECT_EQ(end.flags & KL_LATTICE_HAS_SCORE, KL_LATTICE_HAS_SCORE);
  EXPECT_EQ(arcsFrom(lattice(), lattice().lattice_map[hypothesis(0).symbol_chain]), 0);

  uint16_t second = lattice().lattice_map[link(hypothesis(0).symbol_chain).parent];
  EXPECT_EQ(arcsFrom(lattice(), second), 2);
  EXPECT_EQ(lattice().nodes[second].flags, 0);
  uint16_t q = lattice().lattice_map[cq];
  EXPECT_EQ(arcsFrom(lattice(), q), 3);
  EXPECT_EQ(lattice().nodes[lattice().lattice_map[hypothesis(2).symbol_chain]].length, 3);

  // The start node's only arc is C: its stop frame is kCharacterMark + 1, and it has no sibling
  // arc.
  const keyloom_lattice_arc& arc = lattice().arcs[lattice().nodes[0].first_arc];
  EXPECT_EQ(arc.symbol, symbolOf("C"));
  EXPECT_EQ(arc.start_frame, 1u);
  EXPECT_EQ(arc.stop_frame, kCharacterMark + 1);
  EXPECT_EQ(arc.score, -1.0f);
  EXPECT_EQ(arc.next, KL_LATTICE_NONE);
}

// At most KL_LATTICE_LETTERS letters get nodes. The scores of characters left out are added to the
// last node, and the build returns 1. Thirty E's give 26 arcs plus the start node, 27 nodes, and
// fold four left-out scores, -4, into -0.5. Thirteen two-letter symbols already fill 26 letters in
// 14 nodes, so the final E is left out. Exactly 26 letters leave nothing out and return 0.
TEST_F(WfstLattice, BuildCutsAChainAt26Letters) {
  const struct {
    const char* label;
    std::string text;
    uint16_t nodes;
    float leftOut;
  } cases[] = {
      {"thirty letters", std::string(30, 'E'), 27, -4.0f},
      {"two-letter symbols count twice", "^cq^cq^cq^cq^cq^cq^cq^cq^cq^cq^cq^cq^cqE", 14, -1.0f},
      {"exactly 26 letters", std::string(26, 'T'), 27, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    fresh.hypothesis(0).symbol_chain = fresh.spell(0, c.text);
    fresh.hypothesis(0).char_score = -0.5f;
    EXPECT_EQ(kl_wfst_lattice_build(fresh.slot.get()), c.leftOut != 0.0f ? 1 : 0);
    const keyloom_lattice& l = fresh.slot->search.lattice;
    EXPECT_EQ(l.node_count, c.nodes);
    EXPECT_EQ(longestNode(l), KL_LATTICE_LETTERS);
    const keyloom_lattice_node& last = l.nodes[l.node_count - 1];
    EXPECT_EQ(last.length, KL_LATTICE_LETTERS);
    EXPECT_EQ(last.best_score, -0.5f + c.leftOut);
  }
}

TEST_F(WfstLattice, BuildStopsWhenTheLatticeIsFull) {
  /* Single characters at 70 different times need 70 nodes. */
  ch.setBeam(70);
  // Each character starts at a different time, so each needs its own node off the start. The build
  // stops at KL_LATTICE_NODES, with one arc into every node but the start.
  for (uint32_t i = 0; i < 70; i++)
    hypothesis(i).symbol_chain =
        ch.intern(0, SearchChannel::character("E", i, -1.0f), kNextCharacterTag);
  EXPECT_EQ(kl_wfst_lattice_build(ch.slot.get()), 1);
  EXPECT_EQ(lattice().node_count, KL_LATTICE_NODES);
  EXPECT_EQ(lattice().arc_count, KL_LATTICE_NODES - 1);

  /* Two characters read 100 ways at the same times need 200 arcs into two nodes. */
  SearchChannel readings;
  readings.setBeam(100);
  // Every reading of E and T has the same times, so all share two nodes. The 200 arcs they need
  // are capped at KL_LATTICE_ARCS.
  for (uint32_t i = 0; i < 100; i++) {
    float score = -1.0f - float(i);
    uint16_t first = readings.intern(0, SearchChannel::character("E", 0, score), kNextCharacterTag);
    readings.hypothesis(i).symbol_chain =
        readings.intern(first, SearchChannel::character("T", 1, score), kNextCharacterTag);
  }
  EXPECT_EQ(kl_wfst_lattice_build(readings.slot.get()), 1);
  EXPECT_EQ(readings.slot->search.lattice.node_count, 3);
  EXPECT_EQ(readings.slot->search.lattice.arc_count, KL_LATTICE_ARCS);
}

/* ---- commits ---- */

TEST_F(WfstLattice, CommitsWhatAllHypothesesAgreeOn) {
  // Both hypotheses agree on C and Q and differ only after them, so a normal update commits
  // exactly CQ.
  uint16_t cq = ch.spell(0, "CQ");
  ch.setBeam(2);
  hypothesis(0).symbol_chain = ch.spell(cq, "DE", 2);
  hypothesis(1).symbol_chain = ch.spell(cq, "NI", 2, -1.5f);
  hypothesis(1).score = -1.0f;
  uint16_t d = link(hypothesis(0).symbol_chain).parent;

  update(KL_LATTICE_NORMAL);

  /* Still the start of a word, read as a callsign so far. */
  EXPECT_EQ(ch.committedText(), "CQ ");
  EXPECT_EQ(ch.committedTags(), "55 ");
  ASSERT_EQ(ch.slot->committed.count, 2u);
  // The expected positions are each committed character's end frame times 256.
  EXPECT_EQ(ch.slot->committed.records[0].position, int64_t(kCharacterMark * 256));
  EXPECT_EQ(ch.slot->committed.records[1].position,
            int64_t((kCharacterPeriod + kCharacterMark) * 256));
  EXPECT_EQ(ch.slot->committed_flag, 1);
  // The word is still open, so its two letters stay pending rather than closed.
  EXPECT_EQ(ch.slot->word.pending_count, 2);

  ASSERT_EQ(beams().count, 2u);
  EXPECT_EQ(hypothesis(0).score, 0.0f);
  EXPECT_EQ(hypothesis(1).score, -1.0f);
  // D, the first uncommitted character, becomes a root at depth 1. The four characters after CQ
  // stay live, and the scores are unchanged.
  EXPECT_EQ(link(d).depth, 1);
  EXPECT_EQ(link(d).parent, 0);
  EXPECT_EQ(link(hypothesis(1).symbol_chain).depth, 2);
  EXPECT_EQ(liveCharacters(), 4u);
}

// T/M and E/I are keyed at the same times, so the lattice holds start plus two nodes. No character
// is shared, so it waits and commits nothing.
TEST_F(WfstLattice, WaitsWhileTheHypothesesShareNoCharacter) {
  ch.setBeam(2);
  hypothesis(0).symbol_chain = ch.spell(0, "TE");
  hypothesis(1).symbol_chain = ch.spell(0, "MI");

  update(KL_LATTICE_NORMAL);
  EXPECT_EQ(ch.slot->committed.count, 0u);
  EXPECT_EQ(lattice().lattice_idle, 1);
  EXPECT_EQ(lattice().node_count, 3);

  /* Nothing new: no rebuild. */
  lattice().node_count = 1;
  update(KL_LATTICE_NORMAL);
  EXPECT_EQ(lattice().node_count, 1);
  lattice().node_count = 3;

  /* A character more on one hypothesis is taken in. */
  hypothesis(0).symbol_chain = ch.spell(hypothesis(0).symbol_chain, "S", 2);
  // The new S opens a fourth node. The lattice keeps waiting because the two chains still share
  // nothing.
  update(KL_LATTICE_NORMAL);
  EXPECT_EQ(lattice().node_count, 4);
  EXPECT_NE(lattice().lattice_map[hypothesis(0).symbol_chain], KL_LATTICE_NONE);
  EXPECT_EQ(lattice().lattice_idle, 1);
  EXPECT_EQ(ch.slot->committed.count, 0u);
  EXPECT_EQ(beams().count, 2u);
}

TEST_F(WfstLattice, WaitingLatticeTakesInEveryNewChainHead) {
  /* A waiting lattice looks at the chains again only after a character was interned: a new
   * one, or one found again that no chain held when the lattice last looked. */
  const struct {
    const char* label;
    bool foundAgain;
  } cases[] = {
      {"a new character", false},
      {"a character interned before and found again", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    fresh.setBeam(2);
    fresh.hypothesis(0).symbol_chain = fresh.spell(0, "TE");
    fresh.hypothesis(1).symbol_chain = fresh.spell(0, "MI");
    const keyloom_event later = SearchChannel::character("A", 5, -1.0f);
    // In the found-again case, A is interned once with no chain holding it, so the later intern
    // returns that same id rather than a new one.
    const uint16_t earlier = c.foundAgain ? fresh.intern(0, later, kNextCharacterTag) : 0;
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
    const keyloom_lattice& l = fresh.slot->search.lattice;
    ASSERT_EQ(l.lattice_idle, 1);
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
    ASSERT_EQ(l.lattice_idle, 1);

    fresh.hypothesis(1).symbol_chain = fresh.intern(0, later, kNextCharacterTag);
    if (c.foundAgain) {
      ASSERT_EQ(fresh.hypothesis(1).symbol_chain, earlier);
    }
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
    EXPECT_EQ(l.lattice_idle, 1);
    // Hypothesis 1's new head must now map to a node within the lattice.
    EXPECT_LT(l.lattice_map[fresh.hypothesis(1).symbol_chain], l.node_count);
  }
}

TEST_F(WfstLattice, WaitingLatticeFindsAHeadInternedBeforeMoreCharactersThanTheStoreRemembers) {
  /* After a hypothesis takes a new character, other characters are interned that no chain
   * keeps: few enough for the store to remember them all with the new head, or so many that
   * the lattice must look at the beam instead. */
  const uint32_t others[] = {0, KL_WFST_CHARACTER_LOG - 2, KL_WFST_CHARACTER_LOG - 1,
                             KL_WFST_CHARACTER_LOG, 3 * KL_WFST_CHARACTER_LOG};
  for (const uint32_t n : others) {
    SCOPED_TRACE(n);
    SearchChannel fresh;
    fresh.setBeam(2);
    fresh.hypothesis(0).symbol_chain = fresh.spell(0, "TE");
    fresh.hypothesis(1).symbol_chain = fresh.spell(0, "MI");
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
    const keyloom_lattice& l = fresh.slot->search.lattice;
    ASSERT_EQ(l.lattice_idle, 1);

    fresh.hypothesis(1).symbol_chain = fresh.spell(fresh.hypothesis(1).symbol_chain, "A", 5);
    for (uint32_t i = 0; i < n; i++)
      fresh.intern(0, SearchChannel::character("E", 10 + i, -1.0f), kNextCharacterTag);
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
    ASSERT_EQ(l.lattice_idle, 1);
    EXPECT_LT(l.lattice_map[fresh.hypothesis(0).symbol_chain], l.node_count);
    EXPECT_LT(l.lattice_map[fresh.hypothesis(1).symbol_chain], l.node_count);
  }
}

TEST_F(WfstLattice, WaitingLatticeOutgrownByOldReadingsStillWaits) {
  /* Each round the two hypotheses read two new disagreeing characters; the readings they left
   * would fill the lattice long before the rounds end, but the beam itself never does. */
  ch.setBeam(2);
  for (uint64_t round = 0; round < 2 * KL_LATTICE_NODES; round++) {
    SCOPED_TRACE(round);
    // Each round keys new characters at the round's frame. Old readings pile up beyond the
    // lattice's capacity, yet the beam's two heads must always map into the lattice.
    hypothesis(0).symbol_chain = ch.spell(0, "E", round);
    hypothesis(1).symbol_chain = ch.spell(0, "T", round);
    update(KL_LATTICE_NORMAL);
    ASSERT_EQ(lattice().lattice_idle, 1);
    EXPECT_NE(lattice().lattice_map[hypothesis(0).symbol_chain], KL_LATTICE_NONE);
    EXPECT_NE(lattice().lattice_map[hypothesis(1).symbol_chain], KL_LATTICE_NONE);
  }
  EXPECT_EQ(ch.slot->committed.count, 0u);
  EXPECT_EQ(beams().count, 2u);
}

// Every round needs a single build to fit only the current beam. The lattice waits while that fits
// and commits as soon as it cannot.
TEST_F(WfstLattice, WaitingLatticeFullOfOldReadingsWaitsOnlyWhileTheBeamFits) {
  /* Each round every hypothesis reads anew (other scores): either the same two characters, into
   * the same two positions, or one character at a time of its own, into a position of its own.
   * The readings left behind fill the arcs, or the positions, long before the rounds end. The
   * lattice waits while the beam's own readings fit, and commits in the round they do not. */
  const struct {
    const char* label;
    bool ownPositions;
    uint32_t firstHypotheses; /* in the rounds before the last */
    uint32_t lastHypotheses;
    bool commits;
  } cases[] = {
      {"shared positions, the beam fits in every round", false, 30, 30, false},
      {"shared positions, the last round needs more arcs than there are", false, 30, 70, true},
      {"shared positions, the last round needs every arc", false, 30, KL_LATTICE_ARCS / 2, false},
      {"own positions, the beam fits in every round", true, 20, 20, false},
      {"own positions, the last round needs more nodes than there are", true, 20, KL_LATTICE_NODES,
       true},
      {"own positions, the last round needs every node", true, 20, KL_LATTICE_NODES - 1, false},
  };
  const uint32_t rounds = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    fresh.setBeam(KL_WFST_BEAM);
    for (uint32_t round = 0; round < rounds; round++) {
      SCOPED_TRACE(round);
      // Only the last round changes the beam size, to the case's lastHypotheses.
      const uint32_t n = round + 1 < rounds ? c.firstHypotheses : c.lastHypotheses;
      fresh.slot->search.beams.count = n;
      for (uint32_t i = 0; i < n; i++) {
        // Offsetting by round * KL_WFST_BEAM gives every reading across all rounds its own time or
        // score, so each one is new.
        const uint32_t reading = i + round * KL_WFST_BEAM;
        const float score = -1.0f - float(reading);
        // Own positions need one node per hypothesis plus the start node. With KL_LATTICE_NODES
        // hypotheses that is one node too many, and with KL_LATTICE_NODES - 1 they fit exactly.
        if (c.ownPositions) {
          fresh.hypothesis(i).symbol_chain =
              fresh.intern(0, SearchChannel::character("E", reading, score), kNextCharacterTag);
          continue;
        }
        // Shared positions need two arcs per hypothesis. 30 hypotheses fit; 70 need more arcs than
        // the lattice has; KL_LATTICE_ARCS / 2 need exactly all of them.
        uint16_t first =
            fresh.intern(0, SearchChannel::character("E", 0, score), kNextCharacterTag);
        fresh.hypothesis(i).symbol_chain =
            fresh.intern(first, SearchChannel::character("T", 1, score), kNextCharacterTag);
      }
      kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_NORMAL);
      const keyloom_lattice& l = fresh.slot->search.lattice;
      if (round + 1 == rounds && c.commits) {
        EXPECT_GT(fresh.slot->committed.count, 0u);
        continue;
      }
      ASSERT_EQ(l.lattice_idle, 1);
      EXPECT_EQ(fresh.slot->committed.count, 0u);
      for (uint32_t i = 0; i < n; i++)
        EXPECT_LT(l.lattice_map[fresh.hypothesis(i).symbol_chain], l.node_count);
    }
  }
}

TEST_F(WfstLattice, WaitingLatticeCommitsOnceAChainPasses26Letters) {
  ch.setBeam(2);
  // A chain of exactly KL_LATTICE_LETTERS letters still fits, so the lattice waits. The 27th
  // letter makes the chain too long, and the update commits.
  hypothesis(0).symbol_chain = ch.spell(0, std::string(KL_LATTICE_LETTERS, 'E'));
  hypothesis(1).symbol_chain = ch.spell(0, "T");
  update(KL_LATTICE_NORMAL);
  ASSERT_EQ(lattice().lattice_idle, 1);
  EXPECT_EQ(ch.slot->committed.count, 0u);

  hypothesis(0).symbol_chain = ch.spell(hypothesis(0).symbol_chain, "E", KL_LATTICE_LETTERS);
  update(KL_LATTICE_NORMAL);
  EXPECT_GT(ch.slot->committed.count, 0u);
}

TEST_F(WfstLattice, ForcedCommitCarriesScoresOverFromTheCommittedPath) {
  /* Two readings of the same two characters; the second costs 2 more and lies 2 behind. */
  ch.setBeam(2);
  // XZ costs -2 in all and JZ costs -4, and hypothesis 1 is 2 behind. Committing the best path
  // therefore leaves both hypotheses with score 0 and empty chains.
  hypothesis(0).symbol_chain = ch.spell(0, "XZ", 0, -1.0f);
  hypothesis(1).symbol_chain = ch.spell(0, "JZ", 0, -2.0f);
  hypothesis(1).score = -2.0f;

  update(KL_LATTICE_FORCED);

  EXPECT_EQ(ch.slot->word.pending_count, 2);
  ASSERT_EQ(beams().count, 2u);
  EXPECT_EQ(hypothesis(0).score, 0.0f);
  EXPECT_EQ(hypothesis(1).score, 0.0f);
  EXPECT_EQ(hypothesis(0).symbol_chain, 0);
  EXPECT_EQ(hypothesis(1).symbol_chain, 0);
  EXPECT_EQ(liveCharacters(), 0u);
}

TEST_F(WfstLattice, CommitsDrainChainsLongerThanTheLattice) {
  // Both update kinds are tried. Sixty letters exceed the lattice's 26, yet all 60 must be
  // committed, in strictly rising positions, and the store must end empty.
  for (int32_t how : {KL_LATTICE_NORMAL, KL_LATTICE_FORCED}) {
    SCOPED_TRACE(how);
    SearchChannel fresh;
    fresh.hypothesis(0).symbol_chain = fresh.spell(0, std::string(60, 'E'));
    fresh.setBeam(2);
    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), how);
    // Adding 0 promotes pending_count to int before the comparison.
    EXPECT_EQ(fresh.slot->word.pending_count + 0, 26);
    EXPECT_EQ(fresh.slot->committed.count, 60u);
    const keyloom_char_list& list = fresh.slot->committed;
    for (uint64_t i = 1; i < list.count; i++)
      EXPECT_LT(list.records[i - 1].position, list.records[i].position);
    EXPECT_EQ(fresh.hypothesis(0).symbol_chain, 0);
    EXPECT_EQ(fresh.slot->search.beams.count, 2u);
    EXPECT_EQ(fresh.slot->search.store.free_count, KL_WFST_HISTORY - 1u);
  }
}

TEST_F(WfstLattice, FinalCommitTakesTheBestPathWhole) {
  /* A word space after DE. */
  uint16_t de = ch.spell(ch.spell(0, "D", 0, -1.0f, 0.05f), "E", 1, -1.0f, 0.9f);
  ch.setBeam(2);
  hypothesis(0).symbol_chain = ch.spell(de, "OK", 2, -1.0f);
  /* Keyed at other times: a hypothesis off the committed path. */
  hypothesis(1).symbol_chain = ch.spell(de, "TT", 3, -3.0f);
  hypothesis(1).score = -3.0f;
  hypothesis(0).element_chain = ch.intern(0, SearchChannel::element(90, -9));

  update(KL_LATTICE_FINAL);
  closeWords();

  EXPECT_EQ(ch.committedText(), "DE OK  ");
  EXPECT_EQ(ch.committedTags(), "33 11  ");
  // A final commit keeps only the best hypothesis and empties its character chain, but its element
  // chain is left in place.
  ASSERT_EQ(beams().count, 1u);
  EXPECT_EQ(hypothesis(0).symbol_chain, 0);
  EXPECT_NE(hypothesis(0).element_chain, 0);
  EXPECT_EQ(liveCharacters(), 0u);
  EXPECT_EQ(ch.slot->word.pending_count, 0);
}

// With no characters pending, a final commit leaves the beam size and the committed list
// unchanged.
TEST_F(WfstLattice, FinalCommitWithNothingPendingChangesNothing) {
  ch.setBeam(3);
  update(KL_LATTICE_FINAL);
  EXPECT_EQ(beams().count, 3u);
  EXPECT_EQ(ch.slot->committed.count, 0u);
}

TEST_F(WfstLattice, NothingIsCommittedWhileAcquiring) {
  // In acquisition mode even a final update commits nothing and leaves the chain in place.
  ch.slot->search.acquisition_mode = 1;
  ch.hypothesis(0).symbol_chain = ch.spell(0, "TEST");
  update(KL_LATTICE_FINAL);
  EXPECT_EQ(ch.slot->committed.count, 0u);
  EXPECT_NE(ch.hypothesis(0).symbol_chain, 0);
}

/* ---- rescoring ---- */

TEST_F(WfstLattice, WordModelOutweighsASlightlyBetterSound) {
  // The heard character has the better sound score, -1 against -1.5, and hypothesis 1 also starts
  // 0.5 behind, yet each case expects the meant text. The prefix's 0.05 marks no word end inside
  // it, and 2.0 on the last character marks a certain one.
  const struct {
    const char* label;
    std::string prefix, heard, meant;
    std::string text, tags;
  } cases[] = {
      {"callsign", "OK1A", "8", "B", "OK1AB  ", "55555  "},
      {"signal report", "5N", "I", "N", "5NN  ", "222  "},
      {"keyword", "TES", "E", "T", "TEST  ", "3333  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SearchChannel fresh;
    uint16_t prefix = fresh.spell(0, c.prefix, 0, -1.0f, 0.05f);
    uint64_t place = c.prefix.size();
    fresh.setBeam(2);
    fresh.hypothesis(0).symbol_chain = fresh.intern(
        prefix, SearchChannel::character(c.heard.c_str(), place, -1.0f, 2.0f), kNextCharacterTag);
    fresh.hypothesis(1).symbol_chain = fresh.intern(
        prefix, SearchChannel::character(c.meant.c_str(), place, -1.5f, 2.0f), kNextCharacterTag);
    fresh.hypothesis(1).score = -0.5f;

    kl_wfst_lattice_update(fresh.decoder.get(), fresh.slot.get(), KL_LATTICE_FINAL);
    kl_word_emit(fresh.decoder.get(), fresh.slot.get(), 1);
    EXPECT_EQ(fresh.committedText(), c.text);
    EXPECT_EQ(fresh.committedTags(), c.tags);
  }
}

TEST_F(WfstLattice, CertainWordEndSplitsEvenAReport) {
  // 2.0 after the first N makes the word end certain, so "5N" and "N" commit as separate words
  // even though "5NN" would read as a report.
  uint16_t fiveN = ch.spell(ch.spell(0, "5", 0, -1.0f, 0.05f), "N", 1, -1.0f, 2.0f);
  ch.hypothesis(0).symbol_chain = ch.spell(fiveN, "N", 2, -1.0f, 2.0f);
  update(KL_LATTICE_FINAL);
  closeWords();
  EXPECT_EQ(ch.committedText(), "5N  N  ");
}

TEST_F(WfstLattice, PathsFollowTheCharactersInTimeOrder) {
  /* The second hypothesis reaches the first one's last position through a character keyed
   * before it, whose node the build opens later. */
  ch.setBeam(2);
  hypothesis(0).symbol_chain = ch.spell(ch.spell(0, "E", 0, -5.0f), "M", 3, -5.0f);
  hypothesis(1).symbol_chain = ch.spell(ch.spell(0, "I", 2, -1.0f), "M", 3, -1.0f);
  update(KL_LATTICE_FORCED);
  closeWords();
  EXPECT_EQ(ch.committedText(), "IM  ");
  ASSERT_EQ(ch.slot->committed.count, 2u);
  EXPECT_LT(ch.slot->committed.records[0].position, ch.slot->committed.records[1].position);
}

TEST_F(WfstLattice, RescoringFollowsTheSoundWhenNoWordReadsTheLattice) {
  uint16_t e = ch.spell(0, "E", 0, -1.0f, 0.05f);
  ch.setBeam(2);
  hypothesis(0).symbol_chain =
      ch.intern(e, SearchChannel::character("T", 1, -1.0f, 0.05f), kNextCharacterTag);
  hypothesis(1).symbol_chain =
      ch.intern(e, SearchChannel::character("A", 1, -2.0f, 0.05f), kNextCharacterTag);
  ASSERT_EQ(kl_wfst_lattice_build(ch.slot.get()), 0);

  // The return value is the path length: two arcs, E then T, the better-sounding reading.
  ASSERT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 1), 2);
  EXPECT_EQ(pathText(), "ET");

  // With every word token impossible, the rescoring still follows the sound. Raising A's score to
  // -0.5 then moves the path to EA.
  for (keyloom_word_token& t : ch.tokens) t.score = KL_WORD_IMPOSSIBLE;
  ASSERT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 1), 2);
  EXPECT_EQ(pathText(), "ET");
  hypothesis(1).symbol_chain =
      ch.intern(e, SearchChannel::character("A", 1, -0.5f, 0.05f), kNextCharacterTag);
  ASSERT_EQ(kl_wfst_lattice_build(ch.slot.get()), 0);
  ASSERT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 1), 2);
  EXPECT_EQ(pathText(), "EA");
}

TEST_F(WfstLattice, MustAdvanceKeepsThePathOffTheStart) {
  ch.setBeam(2);
  hypothesis(1).symbol_chain = ch.spell(0, "Q", 0, -30.0f, 0.05f);
  hypothesis(1).char_score = -2.0f;
  ASSERT_EQ(kl_wfst_lattice_build(ch.slot.get()), 0);
  // Without a required advance, the empty path is kept and 0 is returned. With one, the path must
  // take Q despite Q's score of -30.
  EXPECT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 0), 0);
  EXPECT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 1), 1);
  EXPECT_EQ(pathText(), "Q");
}

TEST_F(WfstLattice, RescoringLeavesTheWordDecoderAlone) {
  // Feeding T and U puts the word decoder into a state whose tokens are copied and compared after
  // rescoring.
  for (char c : std::string("TU")) {
    keyloom_character fed{};
    fed.ch = static_cast<uint8_t>(c);
    fed.confidence = 0.3f;
    kl_word_feed(ch.decoder.get(), ch.slot.get(), &fed);
  }
  ch.hypothesis(0).symbol_chain = ch.spell(0, "CQ^cqDE", 0, -1.0f, 0.3f);
  std::vector<keyloom_word_token> before = ch.tokens;
  ASSERT_EQ(kl_wfst_lattice_build(ch.slot.get()), 0);
  // The five arcs are C, Q, ^cq, D and E, and the path text spells the two-letter symbol as cq.
  EXPECT_EQ(kl_word_rescore(ch.decoder.get(), ch.slot.get(), 1), 5);
  EXPECT_EQ(pathText(), "CQcqDE");
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(ch.tokens[i].score, before[i].score);
    EXPECT_EQ(ch.tokens[i].length, before[i].length);
  }
}

TEST_F(WfstLattice, TwoLetterSymbolsCommitAsTwoCharacters) {
  // ^cq commits as two records at adjacent positions: c carries the inner-space confidence and no
  // spaces, and q carries the symbol's 0.9.
  ch.hypothesis(0).symbol_chain = ch.spell(0, "^cqT", 0, -1.0f, 0.9f);
  update(KL_LATTICE_FINAL);
  closeWords();
  const keyloom_char_list& list = ch.slot->committed;
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.records[0].ch, 'c');
  EXPECT_EQ(list.records[1].ch, 'q');
  EXPECT_EQ(list.records[0].confidence, KL_LATTICE_INNER_SPACE);
  EXPECT_EQ(list.records[1].confidence, 0.9f);
  EXPECT_EQ(list.records[0].position + 1, list.records[1].position);
  EXPECT_EQ(list.records[0].spaces, 0);
  EXPECT_EQ(ch.committedText(), "cq T  ");
}

/* ---- preview ---- */

class WfstPreview : public WfstLattice {
 protected:
  /* The best hypothesis pauses after a T (the character-gap node of its code) whose last
   * key-down frame was frame 200. */
  void pauseAfterT(uint64_t frames, float probability) {
    // Node 3 is taken as the gap node that ends a T. last_frame sits frames after the key-down
    // frame 200, which sets the pause length.
    hypothesis(0).node = 3;
    hypothesis(0).last_mark_frame = 200;
    hypothesis(0).char_doubtful = 1;
    beams().last_frame = 200 + frames;
    ch.slot->probability = probability;
  }
  void replaceHead(const std::function<void(keyloom_event&)>& change);

  /* A fresh channel that committed CQ; its best hypothesis reads DE after it, the other DX. */
  void startTwoChainsAfterCommittedText() {
    // Replaces the fixture's channel, so each case starts from an empty store and empty
    // statistics.
    ch = SearchChannel();
    hypothesis(0).symbol_chain = ch.spell(0, "CQ", 0, -1.0f, 0.05f);
    update(KL_LATTICE_FINAL);
    // After the final commit the chain restarts from root 0. DE and DX are keyed from frame 2,
    // after the committed CQ.
    hypothesis(0).symbol_chain = ch.spell(0, "DE", 2);
    ch.setBeam(2);
    hypothesis(1).symbol_chain = ch.spell(0, "DX", 2);
  }

  /* The display a preview left equals what a preview that remembers nothing shows. */
  void expectPreviewFromScratchShowsTheSame() {
    const std::vector<keyloom_character> shown(ch.slot->display.records,
                                               ch.slot->display.records + ch.slot->display.count);
    // Clearing the remembered preview state makes the next preview build the display from scratch.
    // Every field of every record must then match what the incremental preview left.
    lattice().preview.valid = 0;
    lattice().preview.pending_frame = 0;
    preview();
    ASSERT_EQ(shown.size(), ch.slot->display.count);
    for (size_t i = 0; i < shown.size(); i++) {
      const keyloom_character& r = ch.slot->display.records[i];
      EXPECT_EQ(shown[i].ch, r.ch) << i;
      EXPECT_EQ(shown[i].tag, r.tag) << i;
      EXPECT_EQ(shown[i].position, r.position) << i;
      EXPECT_EQ(shown[i].source, r.source) << i;
      EXPECT_EQ(shown[i].confidence, r.confidence) << i;
      EXPECT_EQ(shown[i].spaces, r.spaces) << i;
    }
  }
};

TEST_F(WfstPreview, ShowsUncommittedCharactersAfterTheCommittedOnes) {
  ch.hypothesis(0).symbol_chain = ch.spell(0, "CQ", 0, -1.0f, 0.05f);
  update(KL_LATTICE_FINAL);
  ASSERT_EQ(ch.slot->committed.count, 2u);

  // D is marked doubtful. It is followed by ar, a two-letter symbol whose second letter sits one
  // position after the first.
  keyloom_event d = SearchChannel::character("D", 2, -1.0f, 0.9f);
  d.doubtful = 1;
  uint16_t head = ch.intern(0, d, kNextCharacterTag);
  hypothesis(0).symbol_chain =
      ch.intern(head, SearchChannel::character("ar", 3, -1.0f), kNextCharacterTag);
  preview();

  EXPECT_EQ(displayText(), "CQDar");
  const keyloom_character* r = ch.slot->display.records;
  EXPECT_EQ(r[1].tag, ch.slot->committed.records[1].tag);
  EXPECT_EQ(r[2].tag, KL_TAG_TENTATIVE);
  // A tentative record's position is (end_frame - 1) * 256, and its source is 1.
  EXPECT_EQ(r[2].position, int64_t((d.end_frame - 1) * 256));
  EXPECT_EQ(r[2].source, 1u);
  EXPECT_EQ(r[2].confidence, 0.9f);
  EXPECT_EQ(r[2].spaces, 1);
  EXPECT_EQ(r[3].confidence, KL_LATTICE_INNER_SPACE);
  EXPECT_EQ(r[3].spaces, 0);
  EXPECT_EQ(r[4].position, r[3].position + 1);
  /* Its pause was still open: a computed probability, a short pause is no word end. */
  EXPECT_GT(r[4].confidence, 0.0f);
  EXPECT_LT(r[4].confidence, 0.5f);
  EXPECT_EQ(r[4].spaces, 0);
  EXPECT_EQ(r[4].tag, KL_TAG_TENTATIVE);
  EXPECT_EQ(ch.slot->committed.count, 2u);
}

TEST_F(WfstPreview, PendingCharacterWaitsForALongEnoughPause) {
  // A pending character is shown only when the pause reaches gap_limit rounded up.
  const float gapLimit = ch.slot->search.durations.gap_limit;
  const uint64_t enough = static_cast<uint64_t>(std::ceil(gapLimit));
  const struct {
    const char* label;
    uint64_t frames;
    float probability;
    uint16_t node;
    bool shown;
  } cases[] = {
      {"long enough", enough, 0.05f, 3, true},
      {"pause too short", enough - 1, 0.05f, 3, false},
      {"key may be down", enough, 0.1f, 3, false},
      {"still keying", enough, 0.05f, 1, false},
      {"element gap before a longer code", enough, 0.05f, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ch = SearchChannel();
    pauseAfterT(c.frames, c.probability);
    hypothesis(0).node = c.node;
    preview();
    if (!c.shown) {
      EXPECT_EQ(ch.slot->display.count, 0u);
      continue;
    }
    ASSERT_EQ(ch.slot->display.count, 1u);
    const keyloom_character& t = ch.slot->display.records[0];
    EXPECT_EQ(t.ch, 'T');
    EXPECT_EQ(t.tag, KL_TAG_TENTATIVE);
    EXPECT_EQ(t.position, int64_t(199 * 256));
    EXPECT_EQ(t.source, 1u);
  }
}

// A 160-frame pause gives confidence 2.0 and a space, a certain word end. A 150-frame pause gives
// less.
TEST_F(WfstPreview, LongPauseEndsTheWord) {
  pauseAfterT(160, 0.0f);
  preview();
  ASSERT_EQ(ch.slot->display.count, 1u);
  EXPECT_EQ(ch.slot->display.records[0].confidence, 2.0f);
  EXPECT_EQ(ch.slot->display.records[0].spaces, 1);

  pauseAfterT(150, 0.0f);
  preview();
  ASSERT_EQ(ch.slot->display.count, 1u);
  EXPECT_LT(ch.slot->display.records[0].confidence, 2.0f);
}

/* The preview leaves the display alone when what it would show has not changed: after any change
 * between two previews the display must be what a preview from scratch shows. */
/* The best hypothesis' head event is freed and its id interned again with other content, as
 * events change only by leaving the store and being handed out anew. */
void WfstPreview::replaceHead(const std::function<void(keyloom_event&)>& change) {
  // The head is cut off, collected and asserted freed. It is then interned again with changed
  // content, and the new event must reuse the same id.
  const uint16_t head = hypothesis(0).symbol_chain;
  keyloom_event content = store().events[head];
  const uint16_t parent = store().links[head].parent;
  hypothesis(0).symbol_chain = parent;
  kl_wfst_collect(&ch.slot->search, 0, 0);
  ASSERT_EQ(store().links[head].depth, 0);
  change(content);
  hypothesis(0).symbol_chain = ch.intern(parent, content, content.tag);
  ASSERT_EQ(hypothesis(0).symbol_chain, head);
}

// Each case runs one preview, makes one change, runs a second preview, and then compares the
// display with a preview from scratch. An incremental preview that missed a change would fail the
// comparison.
TEST_F(WfstPreview, RepeatedPreviewShowsEveryChangeSinceTheLast) {
  const struct {
    const char* label;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"characters committed", [this] { update(KL_LATTICE_FINAL); }},
      {"committed words closed", [this] { closeWords(); }},
      {"timing model learnt", [this] { ch.slot->stats.mu[KL_KIND_WORD_GAP] *= 0.5; }},
      {"display emptied", [this] { ch.slot->display.count = 0; }},
      {"chain grew",
       [this] { hypothesis(0).symbol_chain = ch.spell(hypothesis(0).symbol_chain, "K", 4); }},
      {"head's id taken by a longer pause",
       [this] { replaceHead([](keyloom_event& e) { e.length += kCharacterPause; }); }},
      {"head's id taken by another character",
       [this] { replaceHead([](keyloom_event& e) { e.symbol = symbolOf("N"); }); }},
      {"search started afresh, its ids handed out again",
       [this] {
         // The restart hands back the old head's id for NO. Interning continues until the intern
         // count is back at its old value, so an id and a count remembered before the restart both
         // match again.
         const uint16_t head = hypothesis(0).symbol_chain;
         const uint32_t interned = store().character_interns;
         kl_wfst_reset_search_state(&ch.slot->search);
         hypothesis(0).symbol_chain = ch.spell(0, "NO", 2);
         ASSERT_EQ(hypothesis(0).symbol_chain, head);
         /* Found again as often as needed to intern as many characters as before the
          * restart, counted from it. */
         while (store().character_interns < interned) ch.spell(0, "NO", 2);
       }},
      {"best hypothesis changed",
       [this] { hypothesis(0).symbol_chain = hypothesis(1).symbol_chain; }},
      {"another hypothesis' chain grew",
       [this] { hypothesis(1).symbol_chain = ch.spell(hypothesis(1).symbol_chain, "K", 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    startTwoChainsAfterCommittedText();
    preview();
    c.change();
    preview();
    expectPreviewFromScratchShowsTheSame();
  }
}

/* As above, with a pending character shown after the chain: a pause growing longer changes only
 * that character's records, and any other change must show as a preview from scratch does. */
TEST_F(WfstPreview, RepeatedPreviewOfAPendingCharacterShowsEveryChangeSinceTheLast) {
  // Each case first shows a pending T after a long enough pause, so the change acts on a display
  // that ends in T.
  const float gapLimit = ch.slot->search.durations.gap_limit;
  const uint64_t enough = static_cast<uint64_t>(std::ceil(gapLimit));
  /* A character-gap node of a character other than the T that node 3 ends. */
  uint16_t otherNode = 0;
  // Searches for an up-tone node with a known symbol that differs from node 3's. Moving the
  // pending reading there changes the pending character itself.
  for (uint16_t k = 0; k < KL_WFST_NODES && !otherNode; k++)
    if (kl_wfst_nodes[k].tone == KL_WFST_TONE_UP &&
        kl_wfst_nodes[k].symbol > KL_WFST_SYMBOL_UNKNOWN &&
        kl_wfst_nodes[k].symbol != kl_wfst_nodes[3].symbol)
      otherNode = k;
  ASSERT_NE(otherNode, 0);
  const struct {
    const char* label;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"pause grew", [this] { beams().last_frame += 1; }},
      {"pause grew to a word end", [this] { beams().last_frame += 200; }},
      {"pending character read otherwise", [this, otherNode] { hypothesis(0).node = otherNode; }},
      {"pending character's doubt cleared", [this] { hypothesis(0).char_doubtful = 0; }},
      {"pending character ended a frame later",
       [this] {
         hypothesis(0).last_mark_frame += 1;
         beams().last_frame += 1;
       }},
      {"key may be down", [this] { ch.slot->probability = 0.5f; }},
      {"characters committed", [this] { update(KL_LATTICE_FINAL); }},
      {"timing model learnt", [this] { ch.slot->stats.mu[KL_KIND_WORD_GAP] *= 0.5; }},
      {"display emptied", [this] { ch.slot->display.count = 0; }},
      {"chain grew",
       [this] { hypothesis(0).symbol_chain = ch.spell(hypothesis(0).symbol_chain, "K", 4); }},
      {"best hypothesis changed",
       [this] { hypothesis(0).symbol_chain = hypothesis(1).symbol_chain; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    startTwoChainsAfterCommittedText();
    pauseAfterT(enough, 0.05f);
    preview();
    ASSERT_EQ(displayText().back(), 'T');
    c.change();
    preview();
    expectPreviewFromScratchShowsTheSame();
  }
}

TEST_F(WfstPreview, DisplayListIsUnusedWhenNothingIsTentative) {
  // Nothing is committed yet, so the preview shows the whole chain. Once all of it is committed
  // nothing is tentative, and the display list stays empty.
  ch.hypothesis(0).symbol_chain = ch.spell(0, "TEST");
  preview();
  EXPECT_EQ(displayText(), "TEST");

  update(KL_LATTICE_FINAL);
  preview();
  EXPECT_EQ(ch.slot->display.count, 0u);
  EXPECT_EQ(ch.slot->committed.count, 4u);
}

}  // namespace
}  // namespace kestrune
