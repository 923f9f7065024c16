/*
 * Tests the bounded event history used by the search. kl_wfst_intern stores each distinct event
 * once, as a parent-linked chain node in a fixed pool of ids found through hash slots.
 * kl_wfst_collect frees events that no hypothesis reaches and lowers depths after a settled prefix
 * is cut off. kl_wfst_reserve escalates from collecting to dropping, committing or settling when
 * ids run short. storeIsConsistent and eventsAreUnique check the store after each operation, and a
 * seeded random run drives thousands of operations against a plain-vector model of every
 * hypothesis's chains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "keyloom_internal.h"
#include "search_channel.h"

namespace kestrune {
namespace {

// Builds an event with no symbol from a frame range, a signed length and a doubtful flag; every
// other field stays zero.
keyloom_event element(uint64_t start, uint64_t end, int32_t length, uint8_t doubtful = 0) {
  keyloom_event e{};
  e.start_frame = start;
  e.end_frame = end;
  e.length = length;
  e.doubtful = doubtful;
  return e;
}

// Builds a symbol event with fixed frames 10 to 20 and length 3. Two characters therefore differ
// only in symbol, score, space probability, and the tag they are interned with.
keyloom_event character(uint16_t symbol, float score, float spaceProb = -1.0f) {
  keyloom_event e{};
  e.start_frame = 10;
  e.end_frame = 20;
  e.space_prob = spaceProb;
  e.score = score;
  e.length = 3;
  e.symbol = symbol;
  e.is_symbol = 1;
  return e;
}

// NaN counts as equal to NaN here, so the model can compare stored NaN scores; +0 and -0 are
// already equal under ==.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The tag is not compared here; beamMatchesModel checks character tags separately.
bool sameContent(const keyloom_event& a, const keyloom_event& b) {
  return a.start_frame == b.start_frame && a.end_frame == b.end_frame &&
         sameFloat(a.space_prob, b.space_prob) && sameFloat(a.score, b.score) &&
         a.length == b.length && a.symbol == b.symbol && a.doubtful == b.doubtful &&
         a.is_symbol == b.is_symbol;
}

/* Every structural invariant of the store: entry 0, the partition of ids into live, stacked as free
 * and never used, parents and depths, the highest id, and the hash slots. */
::testing::AssertionResult storeIsConsistent(const keyloom_event_store& s) {
  const keyloom_event zero{};
  const keyloom_event_link noLink{};
  // Id 0 stands for "no parent" and for the end of a chain. Its event and link must stay zeroed,
  // so that depth 0 and parent 0 both read as none.
  if (std::memcmp(&s.events[0], &zero, sizeof zero) != 0 ||
      std::memcmp(&s.links[0], &noLink, sizeof noLink) != 0)
    return ::testing::AssertionFailure() << "entry 0 is not all zero";
  // Ids at or above next_unused have never been handed out.
  if (s.next_unused < 1 || s.next_unused > KL_WFST_HISTORY)
    return ::testing::AssertionFailure() << "next unused id " << s.next_unused;

  std::vector<uint8_t> listedFree(KL_WFST_HISTORY, 0);
  if (s.free_top >= KL_WFST_HISTORY)
    return ::testing::AssertionFailure() << "free stack of " << s.free_top;
  // Every stacked free id must have been handed out before, appear only once, and be dead (depth
  // 0).
  for (uint32_t i = 0; i < s.free_top; i++) {
    uint32_t id = s.free_ids[i];
    if (!id || id >= s.next_unused)
      return ::testing::AssertionFailure() << "free stack holds unusable id " << id;
    if (listedFree[id])
      return ::testing::AssertionFailure() << "free stack holds id " << id << " twice";
    if (s.links[id].depth)
      return ::testing::AssertionFailure() << "free stack holds live id " << id;
    listedFree[id] = 1;
  }

  uint32_t live = 0, highest = 0;
  for (uint32_t id = 1; id < s.next_unused; id++) {
    const keyloom_event_link& e = s.links[id];
    // A dead id below next_unused must be on the free stack, or it could never be handed out
    // again.
    if (!e.depth) {
      if (!listedFree[id])
        return ::testing::AssertionFailure() << "free id " << id << " is in no list";
      continue;
    }
    live++;
    highest = id;
    // The marked flag must be clear on every live id between operations.
    if (s.marked[id]) return ::testing::AssertionFailure() << "id " << id << " still marked";
    if (e.parent >= s.next_unused || (e.parent && !s.links[e.parent].depth))
      return ::testing::AssertionFailure() << "id " << id << " has a dead parent";
    // links[0] is zero, so a root-level event has depth 1 and each child sits one deeper than its
    // parent.
    if (e.depth != s.links[e.parent].depth + 1)
      return ::testing::AssertionFailure() << "id " << id << " has depth " << e.depth;
  }
  // The free count covers both stacked and never-used ids. With id 0 reserved, an empty store has
  // KL_WFST_HISTORY - 1 free ids, which the reset test sees as 4095, so KL_WFST_HISTORY is 4096.
  if (s.free_count != KL_WFST_HISTORY - 1 - live)
    return ::testing::AssertionFailure()
           << "free count " << s.free_count << " with " << live << " live events";
  // highest must be exactly the largest live id, not just an upper bound on it.
  if (s.highest != highest)
    return ::testing::AssertionFailure()
           << "highest id " << s.highest << ", live up to " << highest;

  std::vector<uint8_t> listedSlot(KL_WFST_EVENT_SLOTS, 0);
  // used_slots must list each occupied hash slot once, and the next loop requires every occupied
  // slot to appear in it.
  for (uint32_t i = 0; i < s.used_slot_count; i++) {
    uint16_t slot = s.used_slots[i];
    if (listedSlot[slot] || !s.slots[slot])
      return ::testing::AssertionFailure() << "bad used-slot entry " << slot;
    listedSlot[slot] = 1;
  }
  std::vector<uint8_t> hashed(KL_WFST_HISTORY, 0);
  for (uint32_t slot = 0; slot < KL_WFST_EVENT_SLOTS; slot++) {
    if (!s.slots[slot]) continue;
    if (!listedSlot[slot])
      return ::testing::AssertionFailure() << "slot " << slot << " is not listed";
    // A slot keeps the id in its low KL_WFST_EVENT_ID_BITS bits; the rest of the word is not
    // checked here.
    uint32_t id = s.slots[slot] & ((1u << KL_WFST_EVENT_ID_BITS) - 1);
    if (!id || id >= s.next_unused || !s.links[id].depth || hashed[id])
      return ::testing::AssertionFailure() << "slot " << slot << " holds " << id;
    hashed[id] = 1;
  }
  // Together with the loop above, this means each live id sits in exactly one slot and each
  // occupied slot names a live id.
  for (uint32_t id = 1; id < s.next_unused; id++)
    if (s.links[id].depth && !hashed[id])
      return ::testing::AssertionFailure() << "live id " << id << " is in no hash slot";
  return ::testing::AssertionSuccess();
}

/* Interning a live event's content again finds that very event: a probe reaches it and no
 * other live event has the same identity. */
::testing::AssertionResult eventsAreUnique(keyloom_event_store& s) {
  for (uint32_t id = 1; id < s.next_unused; id++) {
    const keyloom_event& e = s.events[id];
    // NaN never compares equal, so events carrying NaN are never found again and are skipped.
    if (!s.links[id].depth || std::isnan(e.score) || std::isnan(e.space_prob)) continue;
    keyloom_event content = e;
    uint32_t freeBefore = s.free_count;
    // Interning again under the same parent and tag must return the same id and use up no free id.
    uint16_t found = kl_wfst_intern(&s, s.links[id].parent, &content, e.tag);
    if (found != id || s.free_count != freeBefore)
      return ::testing::AssertionFailure() << "event " << id << " interns to " << found;
  }
  return ::testing::AssertionSuccess();
}

class WfstHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds a fresh channel on every SetUp. Tests that loop over cases call SetUp again to start
    // from an empty store.
    channel = SearchChannel();
    slot = channel.slot.get();
    search = &slot->search;
    store = &search->store;
  }

  keyloom_hypothesis& hypothesis(uint32_t i) { return search->beams.hypotheses[i]; }

  uint16_t intern(uint16_t parent, const keyloom_event& content, uint8_t tag = 0) {
    return kl_wfst_intern(store, parent, &content, tag);
  }

  /* A chain of n distinct element events; returns its head. */
  uint16_t elementChain(uint32_t n, uint64_t seed = 0) {
    // Each link has its own start frame, seed + i, so no two links are equal. In an empty store
    // the ids therefore come out consecutively from 1.
    uint16_t head = 0;
    for (uint32_t i = 0; i < n; i++) head = intern(head, element(seed + i, seed + i, 1));
    return head;
  }

  uint16_t characterChain(uint32_t n, uint16_t symbol = 17) {
    uint16_t head = 0;
    // Scores 0, -1, -2 and so on keep the links distinct; all of them are interned with tag 9.
    for (uint32_t i = 0; i < n; i++) head = intern(head, character(symbol, -float(i)), 9);
    return head;
  }

  SearchChannel channel;
  keyloom_slot* slot = nullptr;
  keyloom_search* search = nullptr;
  keyloom_event_store* store = nullptr;
};

TEST_F(WfstHistory, ResetLeavesAnEmptyStoreAndOneRootHypothesis) {
  hypothesis(0).node = 7;
  hypothesis(0).score = -3.0f;
  search->beams.count = 5;
  search->beams.last_frame = 99;
  search->beams.flushed = 1;
  search->lattice.lattice_idle = 1;
  intern(0, element(1, 2, 3));

  kl_wfst_reset_search_state(search);
  EXPECT_EQ(search->beams.count, 1u);
  EXPECT_EQ(search->beams.last_frame, 0u);
  EXPECT_EQ(search->beams.flushed, 0);
  EXPECT_EQ(search->beams.candidate_count, 0u);
  EXPECT_EQ(search->lattice.lattice_idle, 0);
  const keyloom_hypothesis zero{};
  EXPECT_EQ(std::memcmp(&hypothesis(0), &zero, sizeof zero), 0);
  // All 4096 ids except the reserved id 0 are free. The event interned before the reset is gone,
  // so the next intern gets id 1 again.
  EXPECT_EQ(store->free_count, 4095u);

  EXPECT_EQ(intern(0, element(1, 2, 3)), 1);
  EXPECT_EQ(store->free_count, 4094u);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstHistory, InterningFindsEqualEvents) {
  uint16_t a = intern(0, element(5, 9, 5));
  uint32_t freeAfter = store->free_count;
  EXPECT_EQ(intern(0, element(5, 9, 5)), a);
  EXPECT_EQ(store->free_count, freeAfter);
  /* The tag given counts, not the one the content carries. */
  keyloom_event tagged = element(5, 9, 5);
  tagged.tag = 7;
  // Tag 7 on the content is ignored: the event interns under the default tag 0 and finds a.
  EXPECT_EQ(intern(0, tagged), a);

  const struct {
    const char* label;
    uint16_t parent;
    keyloom_event content;
    uint8_t tag;
  } different[] = {
      {"other tag", 0, element(5, 9, 5), 1},         {"other parent", a, element(5, 9, 5), 0},
      {"other length", 0, element(5, 9, -5), 0},     {"doubtful", 0, element(5, 9, 5, 1), 0},
      {"character", 0, character(0, 0.0f, 0.0f), 0},
  };
  // Each entry differs from a in one respect (tag, parent, length sign, doubtful flag, or being a
  // symbol), so each gets its own id.
  for (const auto& d : different) EXPECT_NE(intern(d.parent, d.content, d.tag), a) << d.label;
  EXPECT_EQ(intern(a, element(5, 9, 5)), intern(a, element(5, 9, 5)));
  EXPECT_EQ(intern(0, element(5, 9, 5)), a);
  // A child of a root-level event has depth 2.
  EXPECT_EQ(store->links[intern(a, element(1, 1, 1))].depth, 2);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstHistory, SignedZeroesAreOneEventAndNotANumberIsNeverFound) {
  uint16_t positive = intern(0, character(17, 0.0f), 3);
  // Scores +0 and -0 intern as a single event, and so do space probabilities +0 and -0.
  EXPECT_EQ(intern(0, character(17, -0.0f), 3), positive);
  keyloom_event negativeSpace = character(17, 0.0f, -0.0f);
  keyloom_event positiveSpace = character(17, 0.0f, 0.0f);
  EXPECT_EQ(intern(0, negativeSpace, 3), intern(0, positiveSpace, 3));

  // A NaN score never equals anything, so two identical NaN events get two ids and neither one
  // matches the +0 event.
  uint16_t first = intern(0, character(17, NAN), 3);
  uint16_t second = intern(0, character(17, NAN), 3);
  EXPECT_NE(first, second);
  EXPECT_NE(first, positive);
  EXPECT_TRUE(storeIsConsistent(*store));
}

/* The beam hashes the events it makes from their values, the store from their fields: the two
 * must agree, or an event interned by the beam would not be found again after a collection. */
TEST(WfstEventHash, WordsHashAsTheFieldsDo) {
  keyloom_event taggedCharacter = character(33, -4.5f);
  taggedCharacter.tag = 9;
  keyloom_event doubtfulCharacter = character(KL_WFST_SYMBOLS - 1, 7.25f, 0.5f);
  doubtfulCharacter.doubtful = 1;
  doubtfulCharacter.length = 0x1fffffff;
  const struct {
    const char* label;
    uint16_t parent;
    keyloom_event content;
    uint8_t tag;
  } cases[] = {
      {"key-down element", 0, element(5, 9, 5), 0},
      {"key-up element", 4095, element(1ull << 40, (1ull << 40) + 8, -9, 1), 0},
      {"character under another tag", 17, taggedCharacter, 200},
      {"doubtful character", 1, doubtfulCharacter, 3},
      {"negative zeroes", 2, character(1, -0.0f, -0.0f), 1},
  };
  // The cases reach the field extremes: the top parent 4095, frames above 32 bits, a large length,
  // the last symbol, a nonzero tag and negative zeroes.
  for (const auto& c : cases) {
    const keyloom_event& e = c.content;
    // Builds one word from the two floats and another from the remaining fields and the tag, then
    // hashes them with both frames and the parent; the result must equal the hash taken field by
    // field.
    const uint32_t fromWords = kl_wfst_event_hash_words(
        e.start_frame, e.end_frame, kl_wfst_event_floats(e.space_prob, e.score),
        kl_wfst_event_rest(e.length, e.symbol, e.doubtful, e.is_symbol, c.tag), c.parent);
    EXPECT_EQ(fromWords, kl_wfst_event_hash(&e, c.parent, c.tag)) << c.label;
  }
}

TEST_F(WfstHistory, InterningWithoutCollectionUsesEveryId) {
  // 4095 distinct links fill ids 1 to 4095 in order, so the head is id 4095 at depth 4095 and no
  // id is left free.
  uint16_t head = elementChain(KL_WFST_HISTORY - 1);
  EXPECT_EQ(head, KL_WFST_HISTORY - 1);
  EXPECT_EQ(store->free_count, 0u);
  EXPECT_EQ(store->highest, uint32_t(KL_WFST_HISTORY - 1));
  EXPECT_EQ(store->links[head].depth, KL_WFST_HISTORY - 1);
  hypothesis(0).element_chain = head;
  EXPECT_TRUE(storeIsConsistent(*store));
  EXPECT_TRUE(eventsAreUnique(*store));
  /* A full store still finds what it holds, and loses a new event rather than overrun. */
  EXPECT_EQ(intern(0, element(0, 0, 1)), 1);
  // A new event with no free id gets 0 instead of an id.
  EXPECT_EQ(intern(head, element(1, 2, 3)), 0);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstHistory, CollectionFreesOnlyUnreachableEvents) {
  uint16_t shared = elementChain(3);
  hypothesis(0).element_chain = intern(shared, element(50, 50, -1));
  search->beams.count = 2;
  hypothesis(1).element_chain = intern(shared, element(60, 60, -1));
  hypothesis(1).symbol_chain = characterChain(2);
  uint16_t dropped = intern(shared, element(70, 70, 2));
  intern(dropped, element(71, 71, 2));
  // Nine ids are in use: 3 shared links, two element heads, two characters, dropped, and dropped's
  // child.
  EXPECT_EQ(store->free_count, 4095u - 9);

  // With offsets 0 and 0 nothing is cut; only unreachable events are freed.
  kl_wfst_collect(search, 0, 0);
  // Only dropped (id 8) and its child (id 9) are unreachable, so two ids come back.
  EXPECT_EQ(store->free_count, 4095u - 7);
  EXPECT_EQ(store->links[dropped].depth, 0);
  // The largest reachable id is the character head, id 7, so highest falls from 9 to 7.
  EXPECT_EQ(store->highest, uint32_t(hypothesis(1).symbol_chain));
  EXPECT_TRUE(storeIsConsistent(*store));
  EXPECT_TRUE(eventsAreUnique(*store));

  /* Freed ids come back lowest first. */
  EXPECT_EQ(intern(0, element(80, 80, 1)), dropped);
  EXPECT_EQ(intern(0, element(81, 81, 1)), dropped + 1);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstHistory, CollectionLowersDepthsByClass) {
  uint16_t cut = elementChain(4);
  uint16_t kept = intern(cut, element(10, 10, -2));
  uint16_t head = intern(kept, element(11, 11, 3));
  uint16_t characters = characterChain(3);
  // Ids 1 to 4 hold depths 1 to 4; once kept is cut off from them, they are unreachable.
  store->links[kept].parent = 0; /* the settled prefix is cut off */
  hypothesis(0).element_chain = head;
  hypothesis(0).symbol_chain = characters;

  // Element depths fall by 4, so kept and head go from 5 and 6 to 1 and 2. Character depths fall
  // by 0, so the third character stays at depth 3.
  kl_wfst_collect(search, 4, 0);
  EXPECT_EQ(store->links[kept].depth, 1);
  EXPECT_EQ(store->links[head].depth, 2);
  EXPECT_EQ(store->links[characters].depth, 3);
  // Ids 1 to 4 are freed, which leaves 5 live ids and 4095 - 5 free.
  EXPECT_EQ(store->free_count, 4095u - 5);
  EXPECT_TRUE(storeIsConsistent(*store));
  EXPECT_TRUE(eventsAreUnique(*store));
}

TEST_F(WfstHistory, EventsMadeEqualByACutAreFoundLowestFirst) {
  /* Three copies of one content under three parents. */
  const keyloom_event same = element(30, 30, 4);
  // Seeds 100, 200 and 300 give three single-event parents, ids 1 to 3. The copies get ids 4 to 6
  // because their parents differ.
  uint16_t parents[] = {elementChain(1, 100), elementChain(1, 200), elementChain(1, 300)};
  uint16_t copies[3];
  for (int i = 0; i < 3; i++) copies[i] = intern(parents[i], same);
  search->beams.count = 3;
  for (int i = 0; i < 3; i++) {
    // After the cut, all three copies have parent 0 and equal content, so one event now lives
    // under three ids. eventsAreUnique can't hold for them and is not checked in this test.
    store->links[copies[i]].parent = 0; /* the settled prefixes are cut off */
    hypothesis(i).element_chain = copies[i];
  }

  // Element offset 1 brings each copy from depth 2 back to depth 1, matching parent 0.
  kl_wfst_collect(search, 1, 0);
  EXPECT_TRUE(storeIsConsistent(*store));
  // Lookup settles on the lowest of the equal ids.
  EXPECT_EQ(intern(0, same), copies[0]);
  // Parents 1 to 3 are freed; all three copies stay live because the hypotheses hold them.
  EXPECT_EQ(store->free_count, 4095u - 3);
}

TEST_F(WfstHistory, CollectionForgetsCharacterCachesOnlyWhenCharactersChange) {
  const struct {
    const char* label;
    uint32_t elementOffset, characterOffset;
    bool dropCharacters;
    bool forgets;
  } cases[] = {
      {"element cut only", 1, 0, false, false},
      {"character cut", 0, 1, false, true},
      {"character freed", 0, 0, true, true},
  };
  for (const auto& c : cases) {
    // Each case starts again on a fresh channel.
    SetUp();
    SCOPED_TRACE(c.label);
    uint16_t elements = elementChain(2);
    uint16_t firstCharacter = intern(0, character(17, -1.0f), 5);
    uint16_t characters = intern(firstCharacter, character(18, -1.0f), 5);
    intern(0, element(90, 90, 9)); /* unreachable */
    // An element cut lowers element depths only. A character cut, or holding just the first
    // character so that the second one is freed, changes the character chain.
    if (c.elementOffset) store->links[elements].parent = 0;
    if (c.characterOffset) store->links[characters].parent = 0;
    hypothesis(0).element_chain = elements;
    hypothesis(0).symbol_chain = c.dropCharacters ? firstCharacter : characters;
    keyloom_wfst_beams& beams = search->beams;
    // Seeds every per-character cache: a class entry keyed by the character head's id, a hash slot
    // and used-slot entry holding the same value, a memo entry, and the lattice idle flag.
    beams.classes[characters] = (uint32_t)characters << KL_WFST_CLASS_KEY_BITS | 42u;
    beams.class_slots[77] = beams.classes[characters];
    beams.class_used[beams.class_used_count++] = 77;
    beams.equivalence_memo[3] = 9;
    search->lattice.lattice_idle = 1;

    kl_wfst_collect(search, c.elementOffset, c.characterOffset);
    // Each cache is cleared exactly when the characters changed, and left untouched after an
    // element-only cut.
    EXPECT_EQ(beams.classes[characters] == 0, c.forgets);
    EXPECT_EQ(beams.class_slots[77] == 0, c.forgets);
    EXPECT_EQ(beams.class_used_count == 0, c.forgets);
    EXPECT_EQ(beams.equivalence_memo[3] == 0, c.forgets);
    EXPECT_EQ(search->lattice.lattice_idle == 0, c.forgets);
    EXPECT_TRUE(storeIsConsistent(*store));
  }
}

/* The model of one hypothesis: the contents its chains must spell, oldest first. */
struct ModelHypothesis {
  std::vector<keyloom_event> elements;
  std::vector<keyloom_event> characters;
  // One tag for each entry of characters. Element events are always interned with tag 0, so they
  // need no tags.
  std::vector<uint8_t> tags;
};

class WfstHistoryRandom : public WfstHistory {
 protected:
  // The most hypotheses the random run keeps. Once this many exist, a fork overwrites a random
  // hypothesis instead of adding one.
  static constexpr uint32_t maxHypotheses = 24;

  /* The chains of the beam spell what the model says, through live events with the right
   * depths: collection never freed or changed a reachable event. */
  ::testing::AssertionResult beamMatchesModel() {
    for (uint32_t h = 0; h < search->beams.count; h++) {
      const ModelHypothesis& m = model[h];
      const std::vector<keyloom_event>* chains[] = {&m.elements, &m.characters};
      uint16_t heads[] = {hypothesis(h).element_chain, hypothesis(h).symbol_chain};
      for (int k = 0; k < 2; k++) {
        uint16_t id = heads[k];
        // Walks from the head toward the root while reading the model from its newest entry, so
        // the link read at index i must sit at depth i + 1.
        for (size_t i = chains[k]->size(); i-- > 0;) {
          const keyloom_event& e = store->events[id];
          if (!id || store->links[id].depth != i + 1 || !sameContent(e, (*chains[k])[i]) ||
              (k == 1 && e.tag != m.tags[i]))
            return ::testing::AssertionFailure()
                   << "hypothesis " << h << " chain " << k << " differs at " << i;
          id = store->links[id].parent;
        }
        // Once the model is used up, the walk must have reached id 0, or the chain holds extra
        // links.
        if (id)
          return ::testing::AssertionFailure()
                 << "hypothesis " << h << " chain " << k << " is too long";
      }
    }
    return ::testing::AssertionSuccess();
  }

  keyloom_event randomElement() {
    // Each field takes only two or three values, so equal events recur and interning often hits an
    // existing event; lengths run from -1 to 1.
    keyloom_event e = element(rng() % 3, rng() % 3, int32_t(rng() % 3) - 1, uint8_t(rng() % 2));
    return e;
  }

  keyloom_event randomCharacter() {
    const float scores[] = {0.0f, -0.0f, -1.5f, -2.25f};
    // Both signed zeroes, and a NaN about one time in fifty, exercise the float equality rules;
    // symbols run from 2 to 5.
    float score = rng() % 50 == 0 ? NAN : scores[rng() % 4];
    return character(uint16_t(2 + rng() % 4), score, rng() % 2 ? -1.0f : 2.0f);
  }

  uint16_t commonEvent(bool characters) {
    auto head = [&](uint32_t h) {
      return characters ? hypothesis(h).symbol_chain : hypothesis(h).element_chain;
    };
    // Finds the deepest event on every hypothesis's chain. Each next head is lifted to b's depth
    // (or b to its depth), then both climb together until they meet; b becoming 0 means there is
    // no shared prefix and ends the loop.
    uint16_t b = head(0);
    for (uint32_t h = 1; h < search->beams.count && b; h++) {
      uint16_t x = head(h);
      while (store->links[x].depth > store->links[b].depth) x = store->links[x].parent;
      while (store->links[b].depth > store->links[x].depth) b = store->links[b].parent;
      while (b != x) {
        b = store->links[b].parent;
        x = store->links[x].parent;
      }
    }
    return b;
  }

  /* Cuts the prefix all hypotheses share off one kind of chain, as settling does. */
  void cutCommon(bool characters) {
    uint16_t b = commonEvent(characters);
    if (!b) return;
    // b lies on every chain at this depth, so the cut removes this many entries from the front of
    // each model chain.
    uint32_t depth = store->links[b].depth;
    for (uint32_t h = 0; h < search->beams.count; h++) {
      uint16_t& head = characters ? hypothesis(h).symbol_chain : hypothesis(h).element_chain;
      // A hypothesis whose head is b itself has nothing left after the cut.
      if (head == b) head = 0;
      ModelHypothesis& m = model[h];
      if (characters) {
        m.characters.erase(m.characters.begin(), m.characters.begin() + depth);
        m.tags.erase(m.tags.begin(), m.tags.begin() + depth);
      } else {
        m.elements.erase(m.elements.begin(), m.elements.begin() + depth);
      }
    }
    // Children of b, reachable or not, become root-level events.
    for (uint32_t id = 1; id < store->next_unused; id++)
      if (store->links[id].depth && store->links[id].parent == b) store->links[id].parent = 0;
    // Lowers the depths of the cut kind of chain by depth; the other kind is given offset 0.
    kl_wfst_collect(search, characters ? 0 : depth, characters ? depth : 0);
  }

  void makeRoom() {
    // Every intern in randomStep needs a free id, because a full store returns 0 and the model
    // would then disagree with the beam.
    if (store->free_count) return;
    kl_wfst_collect(search, 0, 0);
    if (store->free_count) return;
    // With one hypothesis left, its own heads are the common events, so both cuts empty its chains
    // and let collection free everything.
    search->beams.count = 1;
    model.resize(1);
    cutCommon(false);
    cutCommon(true);
  }

  /* Under pressure the beam only grows its history (and forks and drops hypotheses), so the
   * store fills up and must make room. */
  void randomStep(bool pressure) {
    keyloom_wfst_beams& beams = search->beams;
    uint32_t h = rng() % beams.count;
    // Under pressure op stays below 90, so only interning, forking and dropping happen; ids run
    // out and makeRoom is the only thing that collects.
    uint32_t op = rng() % (pressure ? 90 : 100);
    // The split is 40% element, 30% character, 12% fork and 8% drop. Without pressure it adds 6%
    // collect and 2% each for element and character cuts.
    if (op < 40) {
      makeRoom();
      keyloom_event e = randomElement();
      hypothesis(h).element_chain = intern(hypothesis(h).element_chain, e);
      model[h].elements.push_back(e);
    } else if (op < 70) {
      makeRoom();
      keyloom_event e = randomCharacter();
      uint8_t tag = uint8_t(rng() % 3);
      hypothesis(h).symbol_chain = intern(hypothesis(h).symbol_chain, e, tag);
      model[h].characters.push_back(e);
      model[h].tags.push_back(tag);
    } else if (op < 82) {
      // A fork fills a new hypothesis while below maxHypotheses, or otherwise overwrites a random
      // one. The copy shares its source's chains.
      uint32_t to = beams.count < maxHypotheses ? beams.count++ : rng() % beams.count;
      if (to >= model.size()) model.resize(to + 1);
      hypothesis(to) = hypothesis(h);
      model[to] = model[h];
    } else if (op < 90) {
      if (beams.count > 1) {
        // Dropping shifts the later hypotheses down to keep the beam packed, and the model moves
        // with them.
        for (uint32_t i = h; i + 1 < beams.count; i++) {
          hypothesis(i) = hypothesis(i + 1);
          model[i] = model[i + 1];
        }
        beams.count--;
        model.resize(beams.count);
      }
    } else if (op < 96) {
      kl_wfst_collect(search, 0, 0);
    } else if (op < 98) {
      cutCommon(false);
    } else if (op < 100) {
      cutCommon(true);
    }
    // Rarely, and only without pressure, every character chain is emptied and collected, which
    // frees many ids at once.
    if (!pressure && rng() % 1000 == 0) {
      for (uint32_t i = 0; i < beams.count; i++) {
        hypothesis(i).symbol_chain = 0;
        model[i].characters.clear();
        model[i].tags.clear();
      }
      kl_wfst_collect(search, 0, 0);
    }
  }

  // A fixed seed, so a failing step repeats the same way on every run.
  std::mt19937 rng{20240611};
  // Starts with one model hypothesis, matching the single root hypothesis a fresh search holds.
  std::vector<ModelHypothesis> model{1};
};

TEST_F(WfstHistoryRandom, InvariantsHoldAfterEveryStep) {
  uint32_t collections = 0, fullStores = 0;
  uint32_t lowest = 4095;
  for (int step = 0; step < 14000; step++) {
    uint32_t freeBefore = store->free_count;
    // Steps 0 to 999 and 7000 to 7999 run without pressure; the rest run under it.
    randomStep(step % 7000 >= 1000);
    // Counts the steps that gained free ids, which are those in which a collection freed
    // something.
    collections += store->free_count > freeBefore;
    fullStores += store->free_count == 0;
    lowest = std::min(lowest, store->free_count);
    ASSERT_TRUE(storeIsConsistent(*store)) << "after step " << step;
    ASSERT_TRUE(beamMatchesModel()) << "after step " << step;
    /* The costliest check, often enough to catch a duplicate before it is collected. */
    if (step % 8 == 0) {
      ASSERT_TRUE(eventsAreUnique(*store)) << "after step " << step;
    }
  }
  // The run must both collect often and hit a full store at least once; otherwise the pressure
  // phases test nothing.
  EXPECT_GT(collections, 50u);
  EXPECT_GT(fullStores, 0u);
}

class WfstReserve : public WfstHistory {
 protected:
  // Runs kl_wfst_reserve on the fixture's decoder and slot; the slot's search holds the store
  // under test.
  void reserve() { kl_wfst_reserve(channel.decoder.get(), slot); }
};

TEST_F(WfstReserve, DoesNothingWithEnoughFreeIds) {
  // Four ids are in use and 4091 are free, so reserve leaves the store as it is, unreachable event
  // included.
  intern(0, element(1, 1, 1)); /* unreachable, but there is room */
  for (int i = 0; i < 3; i++) intern(0, element(2 + i, 2, 1));
  uint32_t before = store->free_count;
  reserve();
  EXPECT_EQ(store->free_count, before);
}

TEST_F(WfstReserve, CollectsUnreachableHistoryFirst) {
  // 4000 unreachable links plus 10 held ones leave 85 ids free. Collecting alone frees the 4000,
  // giving 4095 - 10 = 4085, and no hypothesis is settled, so stats.count stays 0.
  elementChain(4000); /* nobody holds it */
  uint16_t held = elementChain(10, 100000);
  hypothesis(0).element_chain = held;
  reserve();
  EXPECT_EQ(store->free_count, 4085u);
  EXPECT_EQ(hypothesis(0).element_chain, held);
  EXPECT_EQ(slot->stats.count, 0);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstReserve, DropsCharactersWhileAcquiring) {
  search->acquisition_mode = 1;
  search->beams.count = 2;
  hypothesis(0).element_chain = elementChain(100);
  // 4000 ids are in use. In acquisition mode the character chains are dropped instead of
  // committed, which frees the 3900 characters and keeps the 100 elements: 4095 - 100 = 3995.
  hypothesis(0).symbol_chain = characterChain(3900);
  // Both hypotheses share the same chains, so the characters become unreachable only when both of
  // them lose them.
  hypothesis(1) = hypothesis(0);
  reserve();
  EXPECT_EQ(hypothesis(0).symbol_chain, 0);
  EXPECT_EQ(hypothesis(1).symbol_chain, 0);
  EXPECT_NE(hypothesis(0).element_chain, 0);
  EXPECT_EQ(store->free_count, 3995u);
  EXPECT_EQ(slot->committed.count, 0u);
  EXPECT_EQ(slot->stats.count, 0);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstReserve, ForcesACommitWhenCharactersFillTheStore) {
  const uint32_t characters = 3900;
  search->beams.count = 2;
  uint16_t elements = elementChain(100);
  hypothesis(0).element_chain = elements;
  // channel.spell builds a chain of 3900 E characters; together with the 100 elements the store is
  // nearly full.
  hypothesis(0).symbol_chain = channel.spell(0, std::string(characters, 'E'));
  // End frame of the newest character. Its committed position must be this frame times
  // KL_LATTICE_POSITION_STEP.
  uint64_t lastMark = store->events[hypothesis(0).symbol_chain].end_frame;
  hypothesis(1) = hypothesis(0);
  reserve();

  /* Both hypotheses agree on every character: all of them are committed, the elements stay. */
  EXPECT_EQ(search->beams.count, 2u);
  EXPECT_EQ(hypothesis(0).symbol_chain, 0);
  EXPECT_EQ(hypothesis(0).element_chain, elements);
  EXPECT_EQ(slot->stats.count, 0);
  EXPECT_EQ(store->free_count, 4095u - 100u);
  ASSERT_GT(slot->committed.count, 0u);
  const keyloom_character& last = slot->committed.records[slot->committed.count - 1];
  EXPECT_EQ(last.ch, 'E');
  EXPECT_EQ(uint64_t(last.position), lastMark * KL_LATTICE_POSITION_STEP);
  EXPECT_TRUE(storeIsConsistent(*store));
}

TEST_F(WfstReserve, SettlesTheBestHypothesisAsALastResort) {
  for (bool acquiring : {false, true}) {
    SetUp();
    SCOPED_TRACE(acquiring ? "acquiring" : "decoding");
    search->acquisition_mode = acquiring;
    // Uses 3950 shared elements, three distinct heads and one character. The three character
    // interns match in parent, content and tag, so they share one id.
    search->beams.count = 3;
    uint16_t shared = elementChain(3950);
    for (uint32_t i = 0; i < 3; i++) {
      hypothesis(i).element_chain = intern(shared, element(5000, 5000 + i, -2));
      hypothesis(i).symbol_chain = intern(0, character(17, -1.0f), 5);
    }
    // Every event is held by a hypothesis, so collection frees nothing and reserve has to settle a
    // hypothesis in both modes.
    reserve();
    EXPECT_EQ(search->beams.count, 1u);
    EXPECT_EQ(hypothesis(0).element_chain, 0);
    /* The best hypothesis' elements went to the timing model, its own last one included. */
    EXPECT_EQ(slot->stats.last_end_frame, 5000u);
    EXPECT_EQ(slot->stats.marks_seen, 3);
    EXPECT_GE(store->free_count, uint32_t(KL_WFST_RESERVE));
    EXPECT_TRUE(storeIsConsistent(*store));
  }
}

}  // namespace
}  // namespace kestrune
