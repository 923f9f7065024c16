/*
 * The event history store: the hypotheses' element and character chains share their past in a
 * fixed pool of events per channel, interned so that equal histories are stored once and
 * reclaimed by mark and sweep when no hypothesis of the beam reaches them.
 */
#include <string.h>

#include "keyloom_internal.h"

/* Events that are equal but for their ids (made so by cutting chains) are found in the order they
 * were linked, as a probe meets them in that order. */
static void link_event(keyloom_event_store *store, uint32_t id)
{
    const keyloom_event *event = &store->events[id];
    uint32_t hash = kl_wfst_event_hash(event, store->links[id].parent, event->tag);
    uint32_t slot = kl_wfst_home_slot(hash);
    while (store->slots[slot])
        slot = (slot + 1) & (KL_WFST_EVENT_SLOTS - 1);
    kl_wfst_fill_slot(store, slot, kl_wfst_slot_entry(hash, id));
}

static void empty_hash(keyloom_event_store *store)
{
    for (uint32_t i = 0; i < store->used_slot_count; i++)
        store->slots[store->used_slots[i]] = 0;
    store->used_slot_count = 0;
}

/* The character classes and timing-equivalence answers (remembered, or shown by the beam's
 * merges) name character events by id, so they go stale when such an event is freed or its depth
 * changes. Only events in use have a class, so the entries above the highest id in use are clear
 * already. */
static void forget_character_classes(keyloom_wfst_beams *beams, uint32_t highest)
{
    memset(beams->classes, 0, (highest + 1) * sizeof beams->classes[0]);
    for (uint32_t i = 0; i < beams->class_used_count; i++)
        beams->class_slots[beams->class_used[i]] = 0;
    beams->class_used_count = 0;
    memset(beams->equivalence_memo, 0, sizeof beams->equivalence_memo);
    beams->distinct_mode = 0;
}

uint16_t kl_wfst_intern(keyloom_event_store *store, uint16_t parent, const keyloom_event *content,
                        uint8_t tag)
{
    return kl_wfst_intern_in(store, kl_wfst_event_hash(content, parent, tag), parent, content, tag);
}

static int cut_here(uint8_t is_symbol, uint16_t parent, const keyloom_chain_cut *cut)
{
    if (is_symbol)
        return cut->cut_characters && parent && cut->lattice_map[parent] == cut->character_node;
    return cut->element_parent && parent == cut->element_parent;
}

/* Marks a chain down to its first marked event, or to the event that loses its parent. A chain
 * holds events of one kind, given by is_symbol, so the events themselves are not read. */
static void mark_chain(keyloom_event_store *store, uint16_t id, uint8_t is_symbol,
                       const keyloom_chain_cut *cut)
{
    while (id && !store->marked[id]) {
        store->marked[id] = 1;
        uint16_t parent = store->links[id].parent;
        if (cut_here(is_symbol, parent, cut))
            break;
        id = parent;
    }
}

void kl_wfst_collect_cut(keyloom_search *search, uint32_t element_offset, uint32_t character_offset,
                         const keyloom_chain_cut *cut)
{
    keyloom_event_store *store = &search->store;
    const keyloom_wfst_beams *beams = &search->beams;
    const keyloom_hypothesis *beam = beams->hypotheses;
    store->collections++;
    for (uint32_t i = 0; i < beams->count; i++) {
        mark_chain(store, beam[i].element_chain, 0, cut);
        mark_chain(store, beam[i].symbol_chain, 1, cut);
    }

    empty_hash(store);

    /* Sweeping upwards links equal survivors lowest first, so that the lowest is found; the ids
     * freed are then turned over on the stack, so that the lowest is handed out first. A freed
     * event's parent is never read again, so only the survivors are cut. Whether a character is
     * freed matters only until one is, and not at all when the characters' depths change: a
     * freed event is rarely in cache, so it is read no more than that. */
    int freed_character = character_offset != 0;
    const uint32_t swept = store->highest;
    const uint32_t first_freed = store->free_top;
    uint32_t highest = 0;
    for (uint32_t id = 1; id <= swept; id++) {
        keyloom_event_link *link = &store->links[id];
        if (!link->depth)
            continue;
        if (!store->marked[id]) {
            link->depth = 0;
            store->free_ids[store->free_top++] = (uint16_t)id;
            store->free_count++;
            if (!freed_character)
                freed_character = store->events[id].is_symbol;
            continue;
        }
        const keyloom_event *event = &store->events[id];
        store->marked[id] = 0;
        if (cut_here(event->is_symbol, link->parent, cut))
            link->parent = 0;
        uint32_t offset = event->is_symbol ? character_offset : element_offset;
        link->depth = (uint16_t)(link->depth - offset);
        link_event(store, id);
        highest = id;
    }
    store->highest = highest;
    for (uint32_t low = first_freed, high = store->free_top; low + 1 < high; low++, high--) {
        uint16_t id = store->free_ids[low];
        store->free_ids[low] = store->free_ids[high - 1];
        store->free_ids[high - 1] = id;
    }

    if (freed_character) {
        forget_character_classes(&search->beams, swept);
        search->lattice.lattice_idle = 0;
    }
}

void kl_wfst_collect(keyloom_search *search, uint32_t element_offset, uint32_t character_offset)
{
    const keyloom_chain_cut no_cut = {0, 0, 0, NULL};
    kl_wfst_collect_cut(search, element_offset, character_offset, &no_cut);
}

void kl_wfst_reserve(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_event_store *store = &search->store;
    if (store->free_count >= KL_WFST_RESERVE)
        return;
    kl_wfst_collect(search, 0, 0);
    if (store->free_count >= KL_WFST_RESERVE)
        return;

    if (search->acquisition_mode) {
        /* Characters are not kept while the timing model acquires. */
        keyloom_wfst_beams *beams = &search->beams;
        for (uint32_t i = 0; i < beams->count; i++)
            beams->hypotheses[i].symbol_chain = 0;
        kl_wfst_collect(search, 0, 0);
    } else {
        kl_wfst_lattice_update(decoder, slot, KL_LATTICE_FORCED);
    }
    if (store->free_count >= KL_WFST_RESERVE)
        return;

    /* A single hypothesis settles and commits its whole history. */
    search->beams.count = 1;
    kl_wfst_check_convergence(decoder, slot);
}

void kl_wfst_reset_search_state(keyloom_search *search)
{
    keyloom_wfst_beams *beams = &search->beams;
    keyloom_event_store *store = &search->store;
    forget_character_classes(beams, KL_WFST_HISTORY - 1);
    memset(&beams->hypotheses[0], 0, sizeof beams->hypotheses[0]);
    memset(&store->events[0], 0, sizeof store->events[0]);
    memset(&store->links[0], 0, sizeof store->links[0]);
    empty_hash(store);
    store->highest = 0;
    store->collections++;
    store->free_top = 0;
    store->next_unused = 1;
    store->free_count = KL_WFST_HISTORY - 1;
    beams->count = 1;
    beams->candidate_count = 0;
    beams->last_frame = 0;
    beams->flushed = 0;
    search->lattice.lattice_idle = 0;
}
