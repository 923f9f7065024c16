/*
 * Replaces the convergence and lattice stage for beam-search tests by logging each call in one
 * record shared by the whole process. Convergence hands the element events that all hypotheses
 * share to the timing model, then cuts them off the chains. A forced or final update copies the
 * first hypothesis' character chain into the record and empties every character chain. Each
 * convergence check ends in a normal update, so it logs a Convergence entry followed by an Update
 * entry. The record outlives every channel, so tests reset it between cases.
 */
#include "wfst_lattice_standin.h"

// A function-local static: one record for the whole process, built on the first call.
LatticeStandIn& latticeStandIn() {
  static LatticeStandIn state;
  return state;
}

// Assigning a default-constructed value also puts onlyWhenSingle back to false.
void resetLatticeStandIn() { latticeStandIn() = LatticeStandIn{}; }

namespace {
keyloom_hypothesis* currentBeam(keyloom_slot* slot) {
  keyloom_wfst_beams& beams = slot->search.beams;
  return beams.hypotheses;
}

// Zeroing every character head first lets kl_wfst_collect free each character event that no chain
// still reaches.
void dropCharacters(keyloom_slot* slot) {
  keyloom_wfst_beams& beams = slot->search.beams;
  for (uint32_t i = 0; i < beams.count; i++) currentBeam(slot)[i].symbol_chain = 0;
  kl_wfst_collect(&slot->search, 0, 0);
}

/* The newest element event that every hypothesis' element chain holds, 0 for none. */
uint16_t commonElement(const keyloom_slot* slot) {
  const keyloom_wfst_beams& beams = slot->search.beams;
  const keyloom_event_link* links = slot->search.store.links;
  const keyloom_hypothesis* beam = beams.hypotheses;
  // Brings the running result and each further head to equal depth, then climbs both in step until
  // they meet. For example, heads at depth 3 that share a depth-2 event meet after one step. Once
  // the result is 0 the loop stops, because a chain sharing nothing leaves nothing common to all.
  uint16_t b = beam[0].element_chain;
  for (uint32_t i = 1; i < beams.count && b; i++) {
    uint16_t x = beam[i].element_chain;
    while (links[x].depth > links[b].depth) x = links[x].parent;
    while (links[b].depth > links[x].depth) b = links[b].parent;
    while (x != b) {
      x = links[x].parent;
      b = links[b].parent;
    }
  }
  return b;
}

void settleCommonElements(keyloom_decoder* decoder, keyloom_slot* slot) {
  keyloom_search& search = slot->search;
  const keyloom_event* events = search.store.events;
  keyloom_event_link* links = search.store.links;
  uint16_t b = commonElement(slot);
  if (!b) return;

  std::vector<uint16_t> settled;
  // The walk runs from newest to root, so inserting at the front leaves settled oldest first.
  for (uint16_t id = b; id; id = links[id].parent) settled.insert(settled.begin(), id);
  for (uint16_t id : settled) {
    const keyloom_event& e = events[id];
    latticeStandIn().settledElements.push_back(e);
    // A replay feeds nothing to the timing model; outside acquisition mode it only moves
    // last_end_frame forward to the newest settled end.
    if (!search.replaying) {
      keyloom_element element{};
      element.duration = e.length;
      element.doubtful = e.doubtful;
      element.end_frame = e.end_frame;
      kl_stats_observe(decoder, slot, &element);
    } else if (!search.acquisition_mode && e.end_frame > slot->stats.last_end_frame) {
      slot->stats.last_end_frame = e.end_frame;
    }
  }

  keyloom_wfst_beams& beams = search.beams;
  // A chain that is nothing but the settled history becomes empty.
  for (uint32_t i = 0; i < beams.count; i++)
    if (currentBeam(slot)[i].element_chain == b) currentBeam(slot)[i].element_chain = 0;
  // Live element events whose parent is the newest settled one become roots, so they keep nothing
  // of the settled history.
  for (uint32_t id = 1; id <= search.store.highest; id++)
    if (links[id].depth && !events[id].is_symbol && links[id].parent == b) links[id].parent = 0;
  kl_wfst_collect(&search, links[b].depth, 0);
}

}  // namespace

void kl_wfst_lattice_update(keyloom_decoder*, keyloom_slot* slot, int32_t how) {
  keyloom_wfst_beams& beams = slot->search.beams;
  latticeStandIn().calls.push_back({LatticeCall::Update, how, beams.count});
  // Normal updates, and any update in acquisition mode, only log the call.
  if (slot->search.acquisition_mode || how == KL_LATTICE_NORMAL) return;
  std::vector<keyloom_event> characters;
  const keyloom_event* events = slot->search.store.events;
  // Only hypothesis 0 is committed; front insertion turns the head-to-root walk into keying order.
  for (uint16_t id = currentBeam(slot)[0].symbol_chain; id;
       id = slot->search.store.links[id].parent)
    characters.insert(characters.begin(), events[id]);
  latticeStandIn().committed.insert(latticeStandIn().committed.end(), characters.begin(),
                                    characters.end());
  dropCharacters(slot);
}

void kl_wfst_check_convergence(keyloom_decoder* decoder, keyloom_slot* slot) {
  keyloom_wfst_beams& beams = slot->search.beams;
  latticeStandIn().calls.push_back({LatticeCall::Convergence, KL_LATTICE_NORMAL, beams.count});
  // With onlyWhenSingle set, a beam of more than one hypothesis settles nothing.
  if (!latticeStandIn().onlyWhenSingle || beams.count == 1) settleCommonElements(decoder, slot);
  kl_wfst_lattice_update(decoder, slot, KL_LATTICE_NORMAL);
}

// Leaves a single node and marks the lattice as not waiting.
void kl_wfst_lattice_clear(keyloom_lattice* lattice) {
  lattice->node_count = 1;
  lattice->lattice_idle = 0;
}

/* The rest of the lattice stage does nothing here, so the real one is never linked in. */
int kl_wfst_lattice_build(keyloom_slot*) { return 0; }

void kl_wfst_preview(keyloom_decoder*, keyloom_slot*) {}
