/*
 * What the beam search has settled and what it shows. Element events that every hypothesis shares
 * are final and teach the timing model; the hypotheses' character chains are merged into a lattice
 * that the word stage rescores and commits from, after which the beam is re-based on the committed
 * text; and after every frame the best hypothesis' uncommitted characters are previewed.
 */
#include <string.h>

#include "keyloom_internal.h"

/* Pauses longer than this (nominal frames) certainly end a word. */
static const float word_pause_limit = 150.0f;
/* Keeps the word-space ratio finite when neither gap kind explains the pause. */
static const float space_ratio_floor = 1e-12f;
/* Above this a tentative character is shown with a blank after it. */
static const float space_shown = 0.5f;

/* Lattice updates per call: each commits at least one character, so the pending text drains. */
static const uint32_t update_rounds = KL_WFST_HISTORY;
/* Events walked when re-basing a hypothesis: a whole chain and its start. */
static const uint32_t rebase_walk = KL_WFST_HISTORY + 1;

/* The pending character is previewed only while the key is clearly up. */
static const float pending_key_up = 0.1f;
/* Uncommitted characters shown per preview, as many as the display list holds. */
static const uint32_t preview_limit = KL_CHAR_LIST_CAPACITY;
/* Records of one character event: a two-letter symbol gives two. */
static const uint64_t event_records = 2;

static keyloom_hypothesis *current_beam(keyloom_search *search)
{
    return search->beams.hypotheses;
}

/* The newest event on both chains, 0 when they share nothing. */
static uint16_t common_ancestor(const keyloom_event_store *store, uint16_t b, uint16_t x)
{
    const keyloom_event_link *links = store->links;
    while (links[x].depth > links[b].depth)
        x = links[x].parent;
    while (links[b].depth > links[x].depth)
        b = links[b].parent;
    while (b != x) {
        b = links[b].parent;
        x = links[x].parent;
    }
    return b;
}

/* Which chain of a hypothesis a convergence question is about. */
typedef enum chain_kind { chain_elements, chain_characters } chain_kind;

static uint16_t chain_head(const keyloom_hypothesis *h, chain_kind kind)
{
    return kind == chain_elements ? h->element_chain : h->symbol_chain;
}

static const uint32_t root_mask = (1u << KL_CHAIN_ROOT_BITS) - 1;
static_assert(KL_WFST_HISTORY <= 1u << KL_CHAIN_ROOT_BITS, "an event id fits a root entry");

/* Begins a new epoch of the remembered roots when the store has collected since the last one. */
static void refresh_roots(keyloom_chain_roots *roots, uint32_t collections)
{
    if (roots->collections == collections)
        return;
    roots->collections = collections;
    if (++roots->epoch == KL_CHAIN_EPOCH_LIMIT) {
        memset(roots->entries, 0, sizeof roots->entries);
        roots->epoch = 1;
    }
}

/* The first event of the chain that x (not 0) ends, remembered for x and every event walked to
 * find it, so that a chain grown since is followed back only to its last remembered event. */
static uint16_t chain_root(keyloom_chain_roots *roots, const keyloom_event_link *links, uint16_t x)
{
    const uint32_t stamp = roots->epoch << KL_CHAIN_ROOT_BITS;
    uint32_t *entries = roots->entries;
    uint16_t id = x;
    uint32_t root = 0;
    for (;;) {
        const uint32_t entry = entries[id];
        if ((entry & ~root_mask) == stamp) {
            root = entry & root_mask;
            break;
        }
        const uint16_t parent = links[id].parent;
        if (!parent) {
            root = id;
            entries[id] = stamp | root;
            break;
        }
        id = parent;
    }
    for (; x != id; x = links[x].parent)
        entries[x] = stamp | root;
    return (uint16_t)root;
}

static void remember_witness(keyloom_chain_witness *witness, uint32_t place, uint16_t head,
                             uint16_t first, uint32_t collections)
{
    witness->place = (uint16_t)place;
    witness->head = head;
    witness->first = first;
    witness->collections = collections;
}

/* The newest event on every hypothesis' chain, 0 when they share nothing, which is nearly always
 * so and is shown by chains that start differently, mostly by the same beam place as the frame
 * before, else by one near it: the witness place is looked at first, then the places after it,
 * going round. The same heads as when they last shared nothing still do while no collection has
 * cut or freed events, the best chain grown by an event too; as the beam's order changes, the
 * witness' head mostly moves to another place, where it is looked for before any chain is walked.
 * An empty chain shares nothing with any, and a chain equal to the one before it adds nothing. The
 * order does not change the answer, only the walking. */
static uint16_t common_event(keyloom_search *search, chain_kind kind,
                             keyloom_chain_witness *witness)
{
    const keyloom_hypothesis *beam = current_beam(search);
    const keyloom_event_link *links = search->store.links;
    keyloom_chain_roots *roots = &search->lattice.roots;
    const uint32_t count = search->beams.count;
    const uint32_t collections = search->store.collections;
    const uint16_t first = chain_head(&beam[0], kind);
    if (!first)
        return 0;
    const uint32_t place = witness->place;
    const uint16_t seen = place < count ? chain_head(&beam[place], kind) : first;
    if (seen == witness->head && first == witness->first && collections == witness->collections)
        return 0;
    const uint32_t start = place < count ? place : 0;
    if (collections == witness->collections &&
        (first == witness->first || links[first].parent == witness->first)) {
        uint32_t i = start;
        for (uint32_t n = 1; n < count; n++) {
            if (++i == count)
                i = 1;
            if (chain_head(&beam[i], kind) == witness->head) {
                remember_witness(witness, i, witness->head, first, collections);
                return 0;
            }
        }
    }
    refresh_roots(roots, collections);
    const uint16_t root = chain_root(roots, links, first);
    if (!seen || chain_root(roots, links, seen) != root) {
        remember_witness(witness, place, seen, first, collections);
        return 0;
    }
    uint16_t next = first;
    uint32_t i = start;
    for (uint32_t n = 1; n < count; n++) {
        if (++i == count)
            i = 1;
        const uint16_t x = chain_head(&beam[i], kind);
        if (x == next)
            continue;
        next = x;
        if (!x || chain_root(roots, links, x) != root) {
            remember_witness(witness, i, x, first, collections);
            return 0;
        }
    }
    /* The prefix every chain so far shares is part of the first chain. */
    uint16_t b = first;
    uint16_t previous = first;
    for (uint32_t i = 1; i < count; i++) {
        const uint16_t x = chain_head(&beam[i], kind);
        if (x == previous)
            continue;
        previous = x;
        b = common_ancestor(&search->store, b, x);
    }
    return b;
}

/* Hands b and its ancestors to the timing model, oldest first. A replay searches frames whose
 * elements the model has already learnt from; in normal mode it only keeps the model's notion of
 * the newest element up to date. */
static void settle_elements(keyloom_decoder *decoder, keyloom_slot *slot, uint16_t b)
{
    keyloom_search *search = &slot->search;
    if (search->replaying && search->acquisition_mode)
        return;
    const keyloom_event *events = search->store.events;
    const keyloom_event_link *links = search->store.links;
    uint16_t settled[KL_WFST_HISTORY];
    uint32_t n = 0;
    for (uint16_t id = b; id && n < KL_WFST_HISTORY; id = links[id].parent)
        settled[n++] = id;
    while (n-- > 0) {
        const keyloom_event *event = &events[settled[n]];
        if (search->replaying) {
            if (event->end_frame > slot->stats.last_end_frame)
                slot->stats.last_end_frame = event->end_frame;
            continue;
        }
        keyloom_element element;
        memset(&element, 0, sizeof element);
        element.duration = event->length;
        element.doubtful = event->doubtful;
        element.end_frame = event->end_frame;
        kl_stats_observe(decoder, slot, &element);
    }
}

void kl_wfst_check_convergence(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    keyloom_event_store *store = &search->store;
    if (beams->count == 0)
        return;
    uint16_t b = common_event(search, chain_elements, &search->lattice.element_witness);
    if (b) {
        settle_elements(decoder, slot, b);
        keyloom_hypothesis *beam = current_beam(search);
        for (uint32_t i = 0; i < beams->count; i++)
            if (beam[i].element_chain == b)
                beam[i].element_chain = 0;
        const keyloom_chain_cut cut = {b, 0, 0, NULL};
        kl_wfst_collect_cut(search, store->links[b].depth, 0, &cut);
    }
    kl_wfst_lattice_update(decoder, slot, KL_LATTICE_NORMAL);
}

/* ---- lattice ---- */

/* The frame at which the pause after a character ended, less one. */
static uint64_t pause_end(const keyloom_event *event)
{
    return event->end_frame + (uint64_t)(int64_t)event->length;
}

static uint16_t letters_of(uint16_t symbol)
{
    return kl_wfst_text(symbol)[1] ? 2 : 1;
}

static const uint8_t no_node = 0xFF;
static const uint64_t match_hash_multiplier = 0x9e3779b97f4a7c15ull;
/* The top bits of the hash index the buckets. */
static const uint32_t match_hash_shift = 64 - __builtin_ctz(KL_LATTICE_MATCH_BUCKETS);

static uint32_t match_bucket(uint64_t place, uint64_t pause_end)
{
    return (uint32_t)(((place ^ (pause_end * match_hash_multiplier)) * match_hash_multiplier) >>
                      match_hash_shift);
}

static uint64_t match_place(uint16_t letters, uint16_t depth, const keyloom_event *event)
{
    return ((uint64_t)letters << 32) | ((uint64_t)depth << 8) | event->tag;
}

static void clear_index(keyloom_node_index *index)
{
    memset(index->head, no_node, sizeof index->head);
}

void kl_wfst_lattice_clear(keyloom_lattice *lattice)
{
    for (uint32_t k = 0; k < KL_LATTICE_NODES; k++)
        lattice->nodes[k].first_arc = KL_LATTICE_NONE;
    for (uint32_t a = 0; a < KL_LATTICE_ARCS; a++)
        lattice->arcs[a].next = KL_LATTICE_NONE;
    for (uint32_t id = 0; id < KL_WFST_HISTORY; id++)
        lattice->lattice_map[id] = KL_LATTICE_NONE;
    lattice->lattice_map[0] = 0;
    lattice->nodes[0].best_score = 0.0f;
    lattice->nodes[0].length = 0;
    lattice->nodes[0].flags = 0;
    lattice->node_events[0] = 0;
    lattice->node_count = 1;
    lattice->arc_count = 0;
    lattice->path_count = 0;
    memset(&lattice->element_witness, 0, sizeof lattice->element_witness);
    memset(&lattice->character_witness, 0, sizeof lattice->character_witness);
    memset(lattice->roots.entries, 0, sizeof lattice->roots.entries);
    lattice->roots.epoch = 1;
    lattice->roots.collections = 0;
    clear_index(&lattice->index);
    lattice->preview.valid = 0;
    lattice->preview.pending_frame = 0;
}

/* Appends node k, whose match is filled in, to its bucket. */
static void link_match(keyloom_node_index *index, uint16_t k)
{
    const keyloom_node_match *match = &index->matches[k];
    uint32_t bucket = match_bucket(match->place, match->pause_end);
    index->next[k] = no_node;
    if (index->head[bucket] == no_node)
        index->head[bucket] = (uint8_t)k;
    else
        index->next[index->tail[bucket]] = (uint8_t)k;
    index->tail[bucket] = (uint8_t)k;
}

static void remember_match(keyloom_node_index *index, uint16_t k, const keyloom_event *r,
                           uint16_t depth, uint16_t letters)
{
    keyloom_node_match *match = &index->matches[k];
    match->place = match_place(letters, depth, r);
    match->pause_end = pause_end(r);
    match->length = r->length;
    link_match(index, k);
}

/* The node an event joins: same letter count from the start, and a representative that ends its
 * pause at the same frame from the same place in the chain. Pauses forced out by silence must
 * match in length too. */
static uint16_t matching_node(const keyloom_node_index *index, const keyloom_event *u,
                              uint16_t depth, uint16_t length)
{
    const int pause_matters = kl_wfst_nodes[u->tag].tone == KL_WFST_TONE_UP;
    const uint64_t place = match_place(length, depth, u);
    const uint64_t end = pause_end(u);
    for (uint8_t k = index->head[match_bucket(place, end)]; k != no_node; k = index->next[k]) {
        const keyloom_node_match *r = &index->matches[k];
        if ((r->place == place) & (r->pause_end == end) &
            (!pause_matters | (r->length == u->length)))
            return k;
    }
    return KL_LATTICE_NONE;
}

/* How adding a hypothesis' character chain to the lattice went. */
typedef enum chain_added {
    chain_whole, /* every event mapped, or none as its start is not in the lattice */
    chain_cut,   /* cut at KL_LATTICE_LETTERS letters */
    lattice_full /* the nodes or arcs ran out */
} chain_added;

/* What a chain is added for: an idle lattice keeps only what tells whether a build would find
 * anything to commit, the arcs' events and the nodes' lengths and matches. */
typedef enum chain_use { chain_for_build, chain_for_idle } chain_use;

/* Adds the character chain ending at head, of score s, to the lattice: the events not yet mapped,
 * as new arcs into matching or new nodes; pending holds KL_WFST_HISTORY ids. Inlined into both
 * callers, as an idle lattice is extended by one chain at a time, most of them adding one event. */
static inline __attribute__((always_inline)) chain_added
add_chain(keyloom_slot *slot, uint16_t head, float s, uint16_t *pending, chain_use use)
{
    keyloom_search *search = &slot->search;
    keyloom_lattice *lattice = &search->lattice;
    keyloom_node_index *index = &lattice->index;
    const keyloom_event *events = search->store.events;
    const keyloom_event_link *links = search->store.links;
    uint16_t *map = lattice->lattice_map;
    chain_added result = chain_whole;

    uint16_t x = head;
    uint16_t end = map[x];
    if (end == KL_LATTICE_NONE) {
        uint32_t n = 0;
        while (map[x] == KL_LATTICE_NONE && n < KL_WFST_HISTORY) {
            pending[n++] = x;
            x = links[x].parent;
        }
        end = map[x];
        if (end == KL_LATTICE_NONE)
            return chain_whole;
        while (n-- > 0) {
            const uint16_t id = pending[n];
            const uint16_t source = end;
            const keyloom_event *u = &events[id];
            uint16_t length = (uint16_t)(lattice->nodes[end].length + letters_of(u->symbol));
            if (length > KL_LATTICE_LETTERS) {
                /* The rest of the chain is beyond the lattice; its cost stays with the node. */
                for (uint32_t i = n + 1; i-- > 0;)
                    s += events[pending[i]].score;
                result = chain_cut;
                break;
            }
            uint16_t k = matching_node(index, u, links[id].depth, length);
            if (k == KL_LATTICE_NONE) {
                if (lattice->node_count == KL_LATTICE_NODES)
                    return lattice_full;
                k = lattice->node_count++;
                keyloom_lattice_node *node = &lattice->nodes[k];
                node->length = length;
                lattice->node_events[k] = id;
                if (use == chain_for_build) {
                    node->best_score = 0.0f;
                    node->first_arc = KL_LATTICE_NONE;
                    node->flags = 0;
                }
                remember_match(index, k, u, links[id].depth, length);
            }
            if (lattice->arc_count == KL_LATTICE_ARCS)
                return lattice_full;
            uint16_t a = lattice->arc_count++;
            map[id] = k;
            lattice->arc_events[a] = id;
            end = k;
            if (use == chain_for_idle)
                continue;
            keyloom_lattice_arc *arc = &lattice->arcs[a];
            arc->score = u->score;
            arc->space_prob = u->space_prob;
            arc->start_frame = u->start_frame ? u->start_frame : u->end_frame;
            arc->stop_frame = u->end_frame + 1;
            arc->symbol = u->symbol;
            arc->target = k;
            arc->next = lattice->nodes[source].first_arc;
            arc->doubtful = u->doubtful;
            lattice->nodes[source].first_arc = a;
        }
    }
    if (use == chain_for_idle)
        return result;
    keyloom_lattice_node *node = &lattice->nodes[end];
    if (!(node->flags & KL_LATTICE_HAS_SCORE) || s > node->best_score)
        node->best_score = s;
    node->flags |= KL_LATTICE_HAS_SCORE;
    return result;
}

int kl_wfst_lattice_build(keyloom_slot *slot)
{
    keyloom_lattice *lattice = &slot->search.lattice;
    uint16_t *map = lattice->lattice_map;

    lattice->lattice_idle = 0;
    for (uint32_t a = 0; a < lattice->arc_count; a++)
        map[lattice->arc_events[a]] = KL_LATTICE_NONE;
    map[0] = 0;
    keyloom_lattice_node *start = &lattice->nodes[0];
    start->best_score = 0.0f;
    start->first_arc = KL_LATTICE_NONE;
    start->length = 0;
    start->flags = 0;
    lattice->node_events[0] = 0;
    lattice->node_count = 1;
    lattice->arc_count = 0;

    clear_index(&lattice->index);
    const keyloom_hypothesis *beam = current_beam(&slot->search);
    uint16_t pending[KL_WFST_HISTORY];
    int result = 0;
    for (uint32_t h = 0; h < slot->search.beams.count; h++) {
        const chain_added added =
            add_chain(slot, beam[h].symbol_chain, beam[h].char_score, pending, chain_for_build);
        if (added == lattice_full)
            return 1;
        result |= added == chain_cut;
    }
    return result;
}

/* Marks a lattice_map entry while an idle lattice is compacted; node numbers stay far below it. */
static const uint16_t live_mark = 0x8000;

/* Drops from an idle lattice the arcs of the events that no hypothesis of the beam reaches any
 * more, which pile up as readings fall out of the beam, and, when its nodes have run out, the
 * nodes left without an event; returns 1 when it dropped any. The mapped events of a chain are
 * its older ones, as an event is mapped after its parent and a dropped event's descendants are
 * dropped too, so the events marked are those of the arcs kept. While idle nothing reads the arcs
 * but their events, nor the nodes but their lengths and matches, so only those are moved; the
 * next build makes the rest afresh. */
static int compact_idle_lattice(keyloom_slot *slot, int nodes_too)
{
    keyloom_search *search = &slot->search;
    keyloom_lattice *lattice = &search->lattice;
    uint16_t *map = lattice->lattice_map;
    const keyloom_event_link *links = search->store.links;
    const keyloom_hypothesis *beam = current_beam(search);
    for (uint32_t h = 0; h < search->beams.count; h++) {
        uint16_t x = beam[h].symbol_chain;
        while (map[x] == KL_LATTICE_NONE)
            x = links[x].parent;
        map[x] |= live_mark;
    }
    /* An arc comes after its parent's, so the marks reach every ancestor when passed on from the
     * newest arc back: without a branch, and with every entry's address known in advance, unlike a
     * walk up each chain, whose cold entries would come one after another. */
    for (uint16_t a = lattice->arc_count; a-- > 0;) {
        const uint16_t id = lattice->arc_events[a];
        map[links[id].parent] |= map[id] & live_mark;
    }
    map[0] = 0;

    uint8_t node_kept[KL_LATTICE_NODES];
    memset(node_kept, 0, sizeof node_kept);
    node_kept[0] = 1;
    uint16_t arcs = 0;
    for (uint16_t a = 0; a < lattice->arc_count; a++) {
        const uint16_t id = lattice->arc_events[a];
        if (map[id] & live_mark) {
            lattice->arc_events[arcs++] = id;
            node_kept[map[id] & (uint16_t)~live_mark] = 1;
        } else {
            map[id] = KL_LATTICE_NONE;
        }
    }

    uint16_t renumbered[KL_LATTICE_NODES];
    uint16_t nodes = lattice->node_count;
    if (nodes_too) {
        clear_index(&lattice->index);
        nodes = 0;
        for (uint16_t k = 0; k < lattice->node_count; k++) {
            if (!node_kept[k])
                continue;
            renumbered[k] = nodes;
            lattice->nodes[nodes].length = lattice->nodes[k].length;
            lattice->index.matches[nodes] = lattice->index.matches[k];
            if (nodes)
                link_match(&lattice->index, nodes);
            nodes++;
        }
    }
    for (uint16_t a = 0; a < arcs; a++) {
        const uint16_t id = lattice->arc_events[a];
        const uint16_t k = map[id] & (uint16_t)~live_mark;
        map[id] = nodes_too ? renumbered[k] : k;
    }

    const int dropped = arcs < lattice->arc_count || nodes < lattice->node_count;
    lattice->arc_count = arcs;
    lattice->node_count = nodes;
    return dropped;
}

/* Adds the new chains of the beam to an idle lattice instead of building it afresh, to learn
 * whether a build would find anything to commit; returns 1 when it might. What the lattice holds
 * since its last build is a superset of what a build would hold now, as no character event has
 * been freed or cut in the meantime (either ends the idleness), and an event's letters and node
 * are its own: so when no chain is cut and nothing overflows here, a build would find the same,
 * and the lattice is only read again after a build. When the arcs or nodes run out, the lattice
 * is compacted once, which keeps it a superset. The chains already mapped would only record their
 * scores, which no one reads before that build: they are passed over, and the new ones record
 * none.
 *
 * A head changes only by interning a character, found or new, or by taking another hypothesis'
 * head, and compaction unmaps no head: so the heads not mapped are among the ids the store's
 * character interns gave since every head was, which are looked at instead of the beam while its
 * log still holds them all. Those no head keeps any more only add readings that compaction drops.
 */
static int extend_idle_lattice(keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    const keyloom_lattice *lattice = &search->lattice;
    const keyloom_event_store *store = &search->store;
    const uint16_t *map = lattice->lattice_map;
    const keyloom_hypothesis *beam = current_beam(search);
    const uint32_t interned = store->character_interns - lattice->idle_interns;
    const int logged = interned < KL_WFST_CHARACTER_LOG;
    const uint32_t count = logged ? interned : search->beams.count;
    uint16_t pending[KL_WFST_HISTORY];
    int compacted = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint16_t head =
            logged ? store->character_log[(lattice->idle_interns + i) & (KL_WFST_CHARACTER_LOG - 1)]
                   : beam[i].symbol_chain;
        if (map[head] != KL_LATTICE_NONE ||
            add_chain(slot, head, 0.0f, pending, chain_for_idle) == chain_whole) {
            i++;
            continue;
        }
        /* The chain is taken again: it is mapped as far as it got. */
        const int nodes_full = lattice->node_count == KL_LATTICE_NODES;
        const int full = nodes_full || lattice->arc_count == KL_LATTICE_ARCS;
        if (compacted || !full || !compact_idle_lattice(slot, nodes_full))
            return 1;
        compacted = 1;
    }
    return 0;
}

/* Renumbers the nodes by the frame at which their character's pause ended, so that every arc leads
 * to a later node and the word stage can walk the nodes in index order. */
static void order_nodes(keyloom_lattice *lattice, const keyloom_event *events)
{
    uint16_t count = lattice->node_count;
    uint16_t order[KL_LATTICE_NODES];
    uint64_t keys[KL_LATTICE_NODES];
    for (uint16_t k = 0; k < count; k++) {
        order[k] = k;
        keys[k] = pause_end(&events[lattice->node_events[k]]) + 1;
    }
    for (uint16_t i = 2; i < count; i++) {
        uint16_t moving = order[i];
        uint16_t j = i;
        while (j > 1 && keys[order[j - 1]] > keys[moving]) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = moving;
    }

    keyloom_lattice_node nodes[KL_LATTICE_NODES];
    uint16_t node_events[KL_LATTICE_NODES];
    uint16_t rank[KL_LATTICE_NODES];
    for (uint16_t i = 0; i < count; i++) {
        nodes[i] = lattice->nodes[order[i]];
        node_events[i] = lattice->node_events[order[i]];
        rank[order[i]] = i;
    }
    memcpy(lattice->nodes, nodes, count * sizeof nodes[0]);
    memcpy(lattice->node_events, node_events, count * sizeof node_events[0]);
    for (uint16_t a = 0; a < lattice->arc_count; a++) {
        keyloom_lattice_arc *arc = &lattice->arcs[a];
        arc->target = rank[arc->target];
        lattice->lattice_map[lattice->arc_events[a]] = arc->target;
    }
}

/* Probability that a word space follows a character whose pause lasted gap frames: the word-gap
 * share of the pause's density under the character-gap and word-gap laws. */
static float compute_space_probability(const keyloom_decoder *decoder, const keyloom_slot *slot,
                                       int32_t gap)
{
    float x = (float)((double)(float)gap * decoder->time_scale);
    if (x > word_pause_limit)
        return KL_LATTICE_CERTAIN_SPACE;
    double s3 = kl_score(&slot->stats, KL_KIND_CHAR_GAP, x);
    double s4 = kl_score(&slot->stats, KL_KIND_WORD_GAP, x);
    float w = (float)(0.5 * s4);
    return w / ((float)s3 + w + space_ratio_floor);
}

/* The same, remembered per pause length while the figures of the timing model that it reads (the
 * gap kinds' means and variances and the spreads of their means) stay bit for bit the same: this
 * empties the memo when they have changed, and must come before remembered_space_probability
 * whenever the model may have learnt since. */
static void refresh_space_memo(keyloom_slot *slot)
{
    const keyloom_stats *stats = &slot->stats;
    keyloom_space_memo *memo = &slot->search.space_memo;
    const double model[KL_SPACE_MODEL_FIGURES] = {stats->mu[KL_KIND_ELEMENT_GAP],
                                                  stats->mu[KL_KIND_CHAR_GAP],
                                                  stats->mu[KL_KIND_WORD_GAP],
                                                  stats->var[KL_KIND_CHAR_GAP],
                                                  stats->var[KL_KIND_WORD_GAP],
                                                  stats->cov[2][2],
                                                  stats->cov[3][3],
                                                  stats->cov[4][4]};
    if (memcmp(model, memo->model, sizeof model) != 0) {
        memcpy(memo->model, model, sizeof model);
        memset(memo->filled, 0, sizeof memo->filled);
        memo->emptied++;
    }
}

static float remembered_space_probability(const keyloom_decoder *decoder, keyloom_slot *slot,
                                          int32_t gap)
{
    keyloom_space_memo *memo = &slot->search.space_memo;
    const uint32_t entry = (uint32_t)gap & (KL_SPACE_MEMO - 1);
    if (memo->filled[entry] && memo->gaps[entry] == gap)
        return memo->values[entry];
    const float value = compute_space_probability(decoder, slot, gap);
    memo->filled[entry] = 1;
    memo->gaps[entry] = gap;
    memo->values[entry] = value;
    return value;
}

/* Keeps the hypotheses without pending characters, when there are any, and rebuilds. */
static void keep_empty_chains(keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_hypothesis *beam = current_beam(search);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < search->beams.count; i++)
        if (!beam[i].symbol_chain)
            beam[kept++] = beam[i];
    if (!kept)
        return;
    search->beams.count = kept;
    kl_wfst_collect(search, 0, 0);
    kl_wfst_lattice_build(slot);
}

/* Number of path arcs to commit: everything when forced, else up to the node all hypotheses
 * agree on (the path's first character when they agree on nothing). */
static int32_t commit_count(const keyloom_lattice *lattice, int32_t how, uint16_t b, int32_t k)
{
    if (how != KL_LATTICE_NORMAL)
        return k;
    if (!b)
        return 1;
    uint16_t agreed = lattice->lattice_map[b];
    for (int32_t i = k; i >= 1; i--)
        if (lattice->arcs[lattice->path[i - 1]].target == agreed)
            return i;
    return 1;
}

/* Score of a chain from its start to e, summed oldest first like the committed path. */
static float chain_score(const keyloom_event_store *store, uint16_t e)
{
    uint16_t chain[KL_WFST_HISTORY];
    uint32_t n = 0;
    for (uint16_t id = e; id && n < KL_WFST_HISTORY; id = store->links[id].parent)
        chain[n++] = id;
    float total = 0.0f;
    while (n-- > 0)
        total += store->events[chain[n]].score;
    return total;
}

/* After a commit up to node N at chain depth D: the hypotheses whose chain passes N continue with
 * the characters after it, their scores carried over from the committed path; the others go. */
static void rebase_beam(keyloom_search *search, uint16_t target, uint16_t depth, float committed)
{
    const keyloom_event_link *links = search->store.links;
    const uint16_t *map = search->lattice.lattice_map;
    keyloom_hypothesis *beam = current_beam(search);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < search->beams.count; i++) {
        keyloom_hypothesis h = beam[i];
        uint16_t e = h.symbol_chain;
        for (uint32_t walked = 1; e && links[e].depth > depth && walked < rebase_walk; walked++)
            e = links[e].parent;
        if (!e || map[e] != target)
            continue;
        h.score = h.score + committed - chain_score(&search->store, e);
        if (e == h.symbol_chain)
            h.symbol_chain = 0;
        beam[kept++] = h;
    }
    if (!kept)
        return;
    search->beams.count = kept;
    kl_wfst_order(search, kept);
}

void kl_wfst_lattice_update(keyloom_decoder *decoder, keyloom_slot *slot, int32_t how)
{
    keyloom_search *search = &slot->search;
    keyloom_lattice *lattice = &search->lattice;
    keyloom_event_store *store = &search->store;
    if (search->acquisition_mode)
        return;

    for (uint32_t round = 0; round < update_rounds; round++) {
        uint16_t b = common_event(search, chain_characters, &lattice->character_witness);
        int built;
        if (!b && how == KL_LATTICE_NORMAL) {
            /* A chain head changes only by interning a character: without one since the idle
             * lattice last mapped every head, the heads are some of those. */
            if (lattice->lattice_idle &&
                (lattice->idle_interns == store->character_interns || !extend_idle_lattice(slot))) {
                lattice->idle_interns = store->character_interns;
                return;
            }
            built = kl_wfst_lattice_build(slot);
            if (!built) {
                lattice->lattice_idle = 1;
                lattice->idle_interns = store->character_interns;
                return;
            }
        } else {
            built = kl_wfst_lattice_build(slot);
        }

        order_nodes(lattice, store->events);
        refresh_space_memo(slot);
        for (uint16_t a = 0; a < lattice->arc_count; a++)
            if (lattice->arcs[a].space_prob < 0.0f)
                lattice->arcs[a].space_prob = remembered_space_probability(
                    decoder, slot, store->events[lattice->arc_events[a]].length);

        int32_t k = kl_word_rescore(decoder, slot, !(!b && how == KL_LATTICE_FINAL));
        if (k == 0) {
            if (how == KL_LATTICE_NORMAL && !built)
                return;
            keep_empty_chains(slot);
            return;
        }

        int32_t m = commit_count(lattice, how, b, k);
        uint16_t target = lattice->arcs[lattice->path[m - 1]].target;
        uint16_t depth = store->links[lattice->node_events[target]].depth;
        float committed = 0.0f;
        for (int32_t i = 0; i < m; i++)
            committed += lattice->arcs[lattice->path[i]].score;

        kl_word_lattice_commit(decoder, slot, m);
        rebase_beam(search, target, depth, committed);

        const keyloom_chain_cut cut = {0, target, 1, lattice->lattice_map};
        kl_wfst_collect_cut(search, 0, depth, &cut);
    }
}

/* ---- preview ---- */

/* The word-space probability shown after a character; the space memo must be refreshed. */
static float shown_space(keyloom_decoder *decoder, keyloom_slot *slot, const keyloom_event *content)
{
    return content->space_prob < 0.0f ? remembered_space_probability(decoder, slot, content->length)
                                      : content->space_prob;
}

static uint32_t float_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* Merges the records of a character followed by word-space probability a. */
static void preview_character(keyloom_slot *slot, const keyloom_event *content, float a)
{
    const char *text = kl_wfst_text(content->symbol);
    uint64_t base = (content->end_frame - 1) * KL_LATTICE_POSITION_STEP;
    keyloom_character records[event_records];
    memset(records, 0, sizeof records);
    uint64_t n = 0;
    for (; text[n]; n++) {
        keyloom_character *c = &records[n];
        c->ch = (uint8_t)text[n];
        c->tag = KL_TAG_TENTATIVE;
        c->position = (int64_t)(base + n);
        c->source = content->doubtful;
        if (text[n + 1]) {
            c->confidence = KL_LATTICE_INNER_SPACE;
            c->spaces = 0;
        } else {
            c->confidence = a;
            c->spaces = a > space_shown;
        }
    }
    kl_message_merge(&slot->display, records, n);
}

/* Whether the committed list, the timing model's figures and the display are as the last preview
 * left them. */
static int context_unchanged(const keyloom_slot *slot)
{
    const keyloom_preview_memo *memo = &slot->search.lattice.preview;
    return memo->committed_count == slot->committed.count &&
           memo->committed_emits == slot->word.emits &&
           memo->display_count == slot->display.count &&
           memo->space_model == slot->search.space_memo.emptied;
}

static void remember_context(keyloom_slot *slot)
{
    keyloom_preview_memo *memo = &slot->search.lattice.preview;
    memo->committed_count = slot->committed.count;
    memo->committed_emits = slot->word.emits;
    memo->display_count = slot->display.count;
    memo->space_model = slot->search.space_memo.emptied;
}

/* Whether the characters shown[n - 1] down to shown[0], after the committed list as it is and with
 * the timing model's figures as they are, are what the last preview showed, and the display is as
 * it left it. A character's records follow from the fields compared. */
static int preview_unchanged(const keyloom_slot *slot, const keyloom_event *events,
                             const uint16_t *shown, uint32_t n)
{
    const keyloom_preview_memo *memo = &slot->search.lattice.preview;
    if (!memo->valid || !context_unchanged(slot) || memo->count != n)
        return 0;
    for (uint32_t i = 0; i < n; i++) {
        const keyloom_event *event = &events[shown[n - 1 - i]];
        if (memo->end_frames[i] != event->end_frame ||
            memo->space_probs[i] != float_bits(event->space_prob) ||
            memo->lengths[i] != event->length || memo->symbols[i] != event->symbol ||
            memo->doubtful[i] != event->doubtful)
            return 0;
    }
    return 1;
}

static void remember_preview(keyloom_slot *slot, const keyloom_event *events, const uint16_t *shown,
                             uint32_t n)
{
    keyloom_preview_memo *memo = &slot->search.lattice.preview;
    for (uint32_t i = 0; i < n; i++) {
        const keyloom_event *event = &events[shown[n - 1 - i]];
        memo->end_frames[i] = event->end_frame;
        memo->space_probs[i] = float_bits(event->space_prob);
        memo->lengths[i] = event->length;
        memo->symbols[i] = event->symbol;
        memo->doubtful[i] = event->doubtful;
    }
    memo->count = n;
    remember_context(slot);
    memo->valid = 1;
}

/* Notes the chain head the remembered characters are shown from now. */
static void remember_head(keyloom_slot *slot, uint16_t head)
{
    keyloom_preview_memo *memo = &slot->search.lattice.preview;
    memo->head = head;
    memo->collections = slot->search.store.collections;
}

/* Whether the last preview showed the chain from head, with a pending character whose last key-down
 * frame was t, after the committed list as it is: the display then differs from what a preview
 * shows now only in that character's records, which come last. */
static int pending_unchanged(const keyloom_slot *slot, uint16_t head, uint64_t t)
{
    const keyloom_preview_memo *memo = &slot->search.lattice.preview;
    return memo->pending_frame == t && memo->head == head &&
           memo->collections == slot->search.store.collections && context_unchanged(slot);
}

/* Merges the records of the best hypothesis' pending character, whose last key-down frame was t,
 * q frames ago. Merged after records from earlier frames, they replace whatever the display holds
 * from frame t on. */
static void preview_pending(keyloom_decoder *decoder, keyloom_slot *slot,
                            const keyloom_hypothesis *best, uint64_t t, uint64_t q)
{
    keyloom_event character;
    kl_wfst_character_event(&character, 0, t, kl_space_unknown, 0.0f, kl_wfst_capped_length(q),
                            (uint8_t)kl_wfst_nodes[best->node].symbol, best->char_doubtful);
    preview_character(slot, &character, shown_space(decoder, slot, &character));
}

/* The frame after the last committed character's last key-down frame, 0 with none: what comes
 * before it is committed. Read only when needed, as the record is seldom in cache. */
static uint64_t committed_end(const keyloom_char_list *committed)
{
    if (!committed->count)
        return 0;
    return (uint64_t)committed->records[committed->count - 1].position / KL_LATTICE_POSITION_STEP +
           1;
}

void kl_wfst_preview(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    const keyloom_event *events = search->store.events;
    const keyloom_hypothesis *best = current_beam(search);
    const keyloom_wfst_node *node = &kl_wfst_nodes[best->node];
    uint64_t t = best->last_mark_frame;
    uint64_t q = t ? search->beams.last_frame - t : 0;
    int pending = t && node->tone == KL_WFST_TONE_UP && node->symbol > KL_WFST_SYMBOL_UNKNOWN &&
                  slot->probability < pending_key_up && (float)q >= search->durations.gap_limit;

    const keyloom_char_list *committed = &slot->committed;
    const int show_pending = pending && committed_end(committed) < t;
    refresh_space_memo(slot);
    /* Events stay as they are while in use, and only a collection frees an id or cuts a chain:
     * the same head with no collection since is the same chain, whatever was interned meanwhile. */
    const keyloom_preview_memo *memo = &search->lattice.preview;
    if (!show_pending && memo->valid && memo->head == best->symbol_chain &&
        memo->collections == search->store.collections && context_unchanged(slot))
        return;
    if (show_pending && pending_unchanged(slot, best->symbol_chain, t)) {
        preview_pending(decoder, slot, best, t, q);
        search->lattice.preview.display_count = slot->display.count;
        return;
    }

    const uint64_t c = committed_end(committed);
    uint16_t shown[KL_CHAR_LIST_CAPACITY];
    uint32_t n = 0;
    for (uint16_t id = best->symbol_chain; id && n < preview_limit && events[id].end_frame > c;
         id = search->store.links[id].parent)
        shown[n++] = id;

    const int memorable = !show_pending && n <= KL_PREVIEW_MEMO;
    search->lattice.preview.valid &= memorable;
    if (memorable && preview_unchanged(slot, events, shown, n)) {
        remember_head(slot, best->symbol_chain);
        return;
    }

    slot->display.count = 0;
    if (n || show_pending) {
        /* The previewed records all come after the committed ones, so the display's copy of the
         * committed list stays intact from frame to frame unless a full list drops its front. */
        uint64_t kept =
            slot->display_kept < committed->count ? slot->display_kept : committed->count;
        memcpy(slot->display.records + kept, committed->records + kept,
               (committed->count - kept) * sizeof committed->records[0]);
        slot->display.count = committed->count;
        uint64_t most_added = (uint64_t)(n + (show_pending ? 1 : 0)) * event_records;
        slot->display_kept =
            committed->count + most_added <= KL_CHAR_LIST_CAPACITY ? committed->count : 0;
        for (uint32_t i = n; i-- > 0;)
            preview_character(slot, &events[shown[i]],
                              shown_space(decoder, slot, &events[shown[i]]));
    }
    search->lattice.preview.pending_frame = 0;
    if (show_pending) {
        preview_pending(decoder, slot, best, t, q);
        remember_context(slot);
        remember_head(slot, best->symbol_chain);
        search->lattice.preview.pending_frame = t;
    }
    if (memorable) {
        remember_preview(slot, events, shown, n);
        remember_head(slot, best->symbol_chain);
    }
}
