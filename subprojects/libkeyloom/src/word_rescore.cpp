/*
 * Rescoring of the search's character lattice with the word model: word hypotheses continue the
 * channel's word decoder letter by letter along every lattice arc, the best few per node are kept,
 * and the path with the best score of search and words together is the one the search commits.
 * The acoustic choice between alternatives is thereby weighed against which of them make
 * callsigns, reports and words.
 */
#include <math.h>
#include <string.h>

#include "keyloom_internal.h"

/* Entries at or below this are empty values, never offered. */
static const float entry_floor = -5e29f;
/* Word-decoder tokens at or below this are impossible states, not seeded. */
static const float token_floor = -9999.0f;
/* Arcs of one lattice node walked at most. */
static const uint32_t node_arc_limit = KL_LATTICE_ARCS;

/* The junctions a state's closing reaches are kept as the bits of one word. */
static_assert(KL_WORD_MAX_JUNCTIONS <= 64, "junction sets are 64-bit masks");

/* Keeps the logarithms finite at certainty; the offset makes both terms 0 at certainty. */
static const float odds_floor = 0.00001f;
static const float odds_ceiling = 1.00002f;

/* Log terms of one letter's word-space probability. */
typedef struct space_terms {
    float no_space; /* the word goes on */
    float word_end; /* a word ends after the letter */
} space_terms;

/* The terms inside a two-letter symbol, which is split only at a high cost. */
static const space_terms inner_terms = {-0.002515566f, -5.986532f};

static space_terms terms_of(float p)
{
    space_terms terms;
    if (p == KL_LATTICE_CERTAIN_SPACE) {
        terms.no_space = KL_WORD_IMPOSSIBLE;
        terms.word_end = 0.0f;
        return terms;
    }
    if (p == 0.0f) {
        terms.no_space = 0.0f;
        terms.word_end = KL_WORD_IMPOSSIBLE;
        return terms;
    }
    float c = logf(odds_ceiling);
    float f = kl_word_space_transform(p);
    terms.no_space = logf(1.0f - f + odds_floor) - c;
    terms.word_end = logf(f + odds_floor) - c;
    return terms;
}

static const uint32_t terms_hash_multiplier = 0x9e3779b1u;
/* The top bits of the hash index the memo. */
static const uint32_t terms_hash_shift = 32 - __builtin_ctz(KL_WORD_TERMS_MEMO);

static space_terms remembered_terms(keyloom_word_terms_memo *memo, float p)
{
    uint32_t bits;
    memcpy(&bits, &p, sizeof bits);
    const uint32_t entry = (bits * terms_hash_multiplier) >> terms_hash_shift;
    space_terms terms;
    if (memo->filled[entry] && memo->bits[entry] == bits) {
        terms.no_space = memo->no_space[entry];
        terms.word_end = memo->word_end[entry];
        return terms;
    }
    terms = terms_of(p);
    memo->filled[entry] = 1;
    memo->bits[entry] = bits;
    memo->no_space[entry] = terms.no_space;
    memo->word_end[entry] = terms.word_end;
    return terms;
}

static keyloom_word_entry make_entry(float score, uint16_t state, uint16_t back, uint16_t arc,
                                     uint8_t length, uint8_t group)
{
    keyloom_word_entry entry;
    entry.score = score;
    entry.state = state;
    entry.back = back;
    entry.arc = arc;
    entry.length = length;
    entry.group = group;
    return entry;
}

static_assert(KL_WORD_LIST == 8, "a word list is compared as two times four lanes");

/* One bit per slot of the list whose key is key. */
static uint32_t keys_equal(const keyloom_word_list *list, uint32_t key)
{
    kl_four_words low, high;
    memcpy(&low, &list->keys[0], sizeof low);
    memcpy(&high, &list->keys[4], sizeof high);
    return kl_lane_mask(low == key) | kl_lane_mask(high == key) << 4;
}

/* One bit per slot of the list scoring at least score. */
static uint32_t scores_at_least(const keyloom_word_list *list, float score)
{
    kl_four_floats low, high;
    memcpy(&low, &list->scores[0], sizeof low);
    memcpy(&high, &list->scores[4], sizeof high);
    return kl_lane_mask(low >= score) | kl_lane_mask(high >= score) << 4;
}

static uint32_t entry_key(const keyloom_word_entry *entry)
{
    return entry->state | (uint32_t)entry->length << 16;
}

/* A list's order holds a slot per byte; 0xFF marks a place not in use. */
static const uint32_t slot_bits = 8;
static const uint64_t slot_mask = 0xFF;
static const uint64_t no_slots = ~(uint64_t)0;

/* The slot at place in the list's order. */
static uint32_t slot_at(const keyloom_word_list *list, uint32_t place)
{
    return (uint32_t)(list->order >> (place * slot_bits)) & slot_mask;
}

/* The order's bytes below place. */
static uint64_t places_below(uint32_t place)
{
    return place < KL_WORD_LIST ? ((uint64_t)1 << (place * slot_bits)) - 1 : no_slots;
}

/* Slots in use in a list of n entries, a bit each. */
static uint32_t slots_in_use(uint32_t n)
{
    return (1u << n) - 1;
}

/* The score of the last entry of a full list. */
static float worst_score(const keyloom_word_list *list)
{
    return list->scores[slot_at(list, KL_WORD_LIST - 1)];
}

/* Bits set in an 8-bit mask, without relying on a population-count instruction. */
static uint32_t bits_set(uint32_t byte)
{
    static const uint8_t counts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return counts[byte & 15] + counts[byte >> 4];
}

static void empty_list(keyloom_word_list *list)
{
    list->count = 0;
    list->order = no_slots;
}

/* Keeps a node's list in order, best first, with at most one entry per word state and length and at
 * most KL_WORD_LIST in all. Inlined, as it runs for every entry the rescoring makes. */
static inline __attribute__((always_inline)) void lattice_offer(keyloom_word_list *list,
                                                                const keyloom_word_entry *entry)
{
    const float score = entry->score;
    if (!isfinite(score) || score <= entry_floor)
        return;
    const uint32_t n = list->count;
    /* A full list whose worst entry is as good keeps everything, an entry of the same state and
     * length included. */
    if (n == KL_WORD_LIST && worst_score(list) >= score)
        return;
    const uint32_t key = entry_key(entry);
    uint32_t rivals = slots_in_use(n);
    uint64_t order = list->order;
    /* A new entry takes the next free slot, or that of the worst entry, which a full list drops. */
    uint32_t slot = n < KL_WORD_LIST ? n : slot_at(list, KL_WORD_LIST - 1);
    uint32_t count = n < KL_WORD_LIST ? n + 1 : KL_WORD_LIST;
    const uint32_t same = keys_equal(list, key) & rivals;
    if (same) {
        slot = (uint32_t)__builtin_ctz(same);
        if (list->scores[slot] >= score)
            return;
        /* It leaves its place in the order, and the new entry takes its slot. */
        uint32_t place = 0;
        while (slot_at(list, place) != slot)
            place++;
        const uint64_t below = places_below(place);
        order = (order & below) | ((order >> slot_bits) & ~below) |
                (slot_mask << ((KL_WORD_LIST - 1) * slot_bits));
        rivals &= ~(1u << slot);
        count = n;
    }
    /* The entries scoring at least as much come first. */
    const uint32_t place = bits_set(scores_at_least(list, score) & rivals);
    const uint64_t below = places_below(place);
    list->order = (order & below) | ((uint64_t)slot << (place * slot_bits)) |
                  ((order << slot_bits) & ~places_below(place + 1));
    list->scores[slot] = score;
    list->keys[slot] = key;
    list->entries[slot] = *entry;
    list->count = count;
}

/* Raises junction j's score to value where that is better; a junction not yet in *reached starts
 * empty and joins it. */
static void reach_junction(float *scores, uint64_t *reached, int32_t j, float value)
{
    const uint64_t bit = (uint64_t)1 << j;
    if (!(*reached & bit)) {
        *reached |= bit;
        scores[j] = KL_WORD_EMPTY;
    }
    if (value > scores[j])
        scores[j] = value;
}

/* Best scores of the junctions reached from ordinary state t, whose token scores v: directly, or
 * through earlier junctions (junctions close only into later ones and the root). Returns the set
 * of junctions given a score, a bit per junction index; the others hold no value. */
static uint64_t close_junctions(const keyloom_word_model *model, keyloom_word_rescoring *work,
                                int32_t t, float v)
{
    float *scores = work->junction_scores;
    uint64_t reached = 0;
    for (uint32_t c = model->closing_start[t]; c < model->closing_start[t + 1]; c++)
        reach_junction(scores, &reached, model->closings[c].junction,
                       model->closings[c].weight + v);
    /* Ascending, as junctions reached meanwhile lie above the one passing its score on. */
    for (uint64_t later = reached & ~(uint64_t)1; later;) {
        const int32_t i = __builtin_ctzll(later);
        if (scores[i] > entry_floor) {
            const int32_t state = model->junctions[i];
            for (uint32_t c = model->closing_start[state]; c < model->closing_start[state + 1]; c++)
                reach_junction(scores, &reached, model->closings[c].junction,
                               model->closings[c].weight + scores[i]);
        }
        later = reached & ~(((uint64_t)2 << i) - 1);
    }
    return reached;
}

/* Offers the entries of ordinary state t, which read the letter with token score v: the state
 * itself, and the junctions it closes into. */
static void offer_state(const keyloom_word_model *model, keyloom_word_rescoring *work,
                        const keyloom_word_entry *source, int32_t t, int32_t group, float v,
                        space_terms terms, keyloom_word_list *list)
{
    /* Closing weights and space terms are log probabilities: no entry made here scores above v,
     * so a full list whose worst entry is as good takes none of them. */
    if (list->count == KL_WORD_LIST && worst_score(list) >= v)
        return;
    uint8_t length = (uint8_t)(source->length + 1);
    keyloom_word_entry entry = make_entry(v + terms.no_space, (uint16_t)t, source->back,
                                          source->arc, length, (uint8_t)group);
    lattice_offer(list, &entry);

    for (uint64_t reached = close_junctions(model, work, t, v); reached; reached &= reached - 1) {
        const int32_t j = __builtin_ctzll(reached);
        float score = work->junction_scores[j];
        if (!(score > entry_floor))
            continue;
        /* Only the root ends a word; the other junctions are inside a callsign. */
        if (j == 0)
            score += terms.word_end;
        entry = make_entry(score, model->junctions[j], source->back, source->arc,
                           j == 0 ? 0 : length, (uint8_t)group);
        lattice_offer(list, &entry);
    }
}

/* Advances word hypothesis source by one letter into a node's list: into every ordinary state
 * that can read it, and through the junctions that state closes into. */
static void lattice_byte(const keyloom_word_model *model, keyloom_word_rescoring *work,
                         const keyloom_word_entry *source, uint8_t ch, space_terms terms,
                         keyloom_word_list *list)
{
    if (source->length == KL_LATTICE_LETTERS)
        return;
    const int32_t junction = model->states[source->state].junction;
    if (junction) {
        const uint16_t *start =
            &model->junction_read_start[(junction - 1) * KL_WORD_CHARACTERS + ch];
        for (uint32_t r = start[0]; r < start[1]; r++) {
            const keyloom_word_read *read = &model->junction_reads[r];
            offer_state(model, work, source, read->state, read->group, read->base + source->score,
                        terms, list);
        }
        return;
    }
    const float *emissions = model->emissions[ch];
    const uint32_t end = model->child_start[source->state + 1];
    for (uint32_t c = model->child_start[source->state]; c < end; c++) {
        const keyloom_word_child *child = &model->children[c];
        const float emission = emissions[child->label];
        /* The states that cannot read ch are left out here. */
        if (emission == KL_WORD_IMPOSSIBLE)
            continue;
        float v = emission + child->weight + source->score;
        offer_state(model, work, source, child->state, child->group, v, terms, list);
    }
}

/* Follows one lattice arc from entry E of a node into the arc's target list, letter by letter;
 * terms are the log terms of the arc's word-space probability. */
static void advance_arc(const keyloom_word_model *model, keyloom_word_rescoring *work,
                        const keyloom_lattice *lattice, const keyloom_word_entry *e, uint16_t back,
                        uint16_t a, space_terms terms)
{
    const keyloom_lattice_arc *arc = &lattice->arcs[a];
    const char *text = kl_wfst_text(arc->symbol);
    keyloom_word_entry source =
        make_entry(arc->score + e->score, e->state, back, a, e->length, e->group);
    keyloom_word_list *list = &work->word_lists[arc->target];
    if (!text[1]) {
        lattice_byte(model, work, &source, (uint8_t)text[0], terms, list);
        return;
    }
    keyloom_word_list *scratch = &work->scratch_list;
    empty_list(scratch);
    lattice_byte(model, work, &source, (uint8_t)text[0], inner_terms, scratch);
    for (uint32_t i = 0; i < scratch->count; i++)
        lattice_byte(model, work, &scratch->entries[slot_at(scratch, i)], (uint8_t)text[1], terms,
                     list);
}

typedef struct path_end {
    int found;
    float value;
    uint16_t node;
    uint16_t slot;
} path_end;

/* A node can end the path when a hypothesis of the search ends there. */
static void consider_end(path_end *end, const keyloom_lattice *lattice, uint16_t node,
                         uint16_t slot, float score, int32_t must_advance)
{
    const keyloom_lattice_node *n = &lattice->nodes[node];
    if (!(n->flags & KL_LATTICE_HAS_SCORE) || (node == 0 && must_advance))
        return;
    float value = n->best_score + score;
    if (end->found && !(value > end->value))
        return;
    end->found = 1;
    end->value = value;
    end->node = node;
    end->slot = slot;
}

/* Without any word reading, the acoustically best path through the lattice. */
static void lattice_only(const keyloom_lattice *lattice, keyloom_word_rescoring *work,
                         path_end *end, int32_t must_advance)
{
    for (uint16_t k = 0; k < lattice->node_count; k++) {
        work->word_lists[k].entries[0] = make_entry(k == 0 ? 0.0f : KL_WORD_EMPTY, 0,
                                                    KL_WORD_ENTRY_NONE, KL_WORD_ENTRY_NONE, 0, 0);
        work->word_lists[k].count = 1;
        work->word_lists[k].order = no_slots << slot_bits;
    }
    for (uint16_t k = 0; k < lattice->node_count; k++) {
        float score = work->word_lists[k].entries[0].score;
        if (!(score > entry_floor))
            continue;
        consider_end(end, lattice, k, 0, score, must_advance);
        uint32_t steps = 0;
        for (uint16_t a = lattice->nodes[k].first_arc;
             a != KL_LATTICE_NONE && steps < node_arc_limit; a = lattice->arcs[a].next, steps++) {
            const keyloom_lattice_arc *arc = &lattice->arcs[a];
            keyloom_word_entry *target = &work->word_lists[arc->target].entries[0];
            if (arc->score + score > target->score) {
                target->score = arc->score + score;
                target->back = (uint16_t)(k * KL_WORD_LIST);
                target->arc = a;
            }
        }
    }
}

int kl_word_rescore(const keyloom_decoder *decoder, keyloom_slot *slot, int32_t must_advance)
{
    const keyloom_word_model *model = &decoder->word_model;
    const keyloom_word_token *tokens = slot->word.tokens;
    keyloom_word_rescoring *work = &slot->word.rescoring;
    keyloom_lattice *lattice = &slot->search.lattice;

    lattice->path_count = 0;
    /* Without arcs every path is empty, whatever the words make of it: as after a long pause,
     * when the search commits everything every frame. */
    if (!lattice->arc_count)
        return 0;
    for (uint16_t k = 0; k < lattice->node_count; k++)
        empty_list(&work->word_lists[k]);

    for (int32_t s = 0; s < model->state_count; s++) {
        if (!(tokens[s].score > token_floor))
            continue;
        if (s != 0 && tokens[s].length > KL_LATTICE_LETTERS)
            continue;
        uint8_t length = (uint8_t)(s == 0 ? 0 : tokens[s].length);
        keyloom_word_entry entry = make_entry(tokens[s].score, (uint16_t)s, KL_WORD_ENTRY_NONE,
                                              KL_WORD_ENTRY_NONE, length, (uint8_t)tokens[s].group);
        lattice_offer(&work->word_lists[0], &entry);
    }

    /* Every entry of a node follows the node's arcs: their terms are worked out once. */
    space_terms arc_terms[KL_LATTICE_ARCS];
    for (uint16_t a = 0; a < lattice->arc_count; a++)
        arc_terms[a] = remembered_terms(&work->terms, lattice->arcs[a].space_prob);

    path_end end = {0, 0.0f, 0, 0};
    for (uint16_t k = 0; k < lattice->node_count; k++) {
        const keyloom_word_list *list = &work->word_lists[k];
        for (uint32_t place = 0; place < list->count; place++) {
            const uint16_t slot = (uint16_t)slot_at(list, place);
            keyloom_word_entry e = list->entries[slot];
            consider_end(&end, lattice, k, slot, e.score, must_advance);
            uint16_t back = (uint16_t)(k * KL_WORD_LIST + slot);
            uint32_t steps = 0;
            for (uint16_t a = lattice->nodes[k].first_arc;
                 a != KL_LATTICE_NONE && steps < node_arc_limit; a = lattice->arcs[a].next, steps++)
                advance_arc(model, work, lattice, &e, back, a, arc_terms[a]);
        }
    }

    if (!end.found)
        lattice_only(lattice, work, &end, must_advance);
    if (!end.found)
        return 0;

    uint16_t arcs[KL_LATTICE_LETTERS];
    uint16_t n = 0;
    const keyloom_word_entry *e = &work->word_lists[end.node].entries[end.slot];
    while (e->arc != KL_WORD_ENTRY_NONE && n < KL_LATTICE_LETTERS) {
        arcs[n++] = e->arc;
        if (e->back == KL_WORD_ENTRY_NONE)
            break;
        e = &work->word_lists[e->back / KL_WORD_LIST].entries[e->back % KL_WORD_LIST];
    }
    for (uint16_t i = 0; i < n; i++)
        lattice->path[i] = arcs[n - 1 - i];
    lattice->path_count = n;
    return n;
}
