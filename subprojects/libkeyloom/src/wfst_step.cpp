/*
 * One frame of a channel's beam search over the Morse code graph: every hypothesis is extended
 * along its node's edges, scored by the element duration model, the edge's prior and the frame's
 * key-down evidence; extensions that reach the same state are merged, the survivors form the
 * next beam, and the elements and characters they completed are recorded in their event chains.
 */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* A probability is kept off 0 and 1 so that its log-odds stays finite; 0.99999994 is the largest
 * float below 1. An unusable probability says nothing either way. */
static const float p_floor = 1e-10f;
static const float p_ceiling = 0.99999994f;
static const float p_unknown = 0.5f;

/* A frame counts as strong signal when the channel's mean key-down power ratio is above this. */
static const float strong_snr = 2.0f;

/* Pruning margins below the frame's best score: the tight one for key-down targets on a
 * strong-signal frame (and for the selection while acquiring). */
static const float margin_tight = 8.0f;
static const float margin_loose = 10.0f;
static const float no_score = -1e30f;

/* A dash shorter than the mean dash loses at most this much per frame to low evidence, so that
 * a fading dash is not cut into dots. */
static const float short_dash_evidence = -4.0f;

/* A pause of this many nominal frames, of frames below this key-down probability, makes the
 * pending character final. */
static const double silence_nominal_frames = 150.0;
static const float silence_p = 0.1f;
/* Character timings that differ by at most this many nominal frames count as the same. */
static const double equivalence_nominal_frames = 1.0;

/* Few candidates are taken whole without ranking. */
static const uint32_t few_candidates = 2;
static const uint32_t few_candidates_acquiring = 8;

static const uint32_t hash_multiplier = 0x9e3779b1u;
static const size_t cache_line = 64;
static const uint32_t candidate_shift = 22; /* 10-bit index into the candidate table */
static_assert(KL_WFST_CANDIDATES <= 1u << KL_WFST_SLOT_INDEX_BITS &&
                  KL_WFST_SLOT_EPOCHS << KL_WFST_SLOT_INDEX_BITS <= 0x10000,
              "a candidate index and an epoch must fit in a 16-bit slot tag");
static const uint32_t class_shift = 19;     /* 13-bit index into the class hash */
static const uint32_t state_bit_shift = 26; /* 6-bit index into a mask of (node, age) states */
static const uint32_t memo_shift = 24;      /* 8-bit index into the equivalence memo */
/* A class key appends a symbol (below 64) to the class of the sequence before it. */
static const uint32_t symbol_radix = 64;
static_assert((uint64_t)KL_WFST_HISTORY * 64 <= 1u << KL_WFST_CLASS_KEY_BITS,
              "a class key must fit below the class in a class entry");
static const uint32_t memo_pair_radix = KL_WFST_HISTORY;
static const uint32_t memo_tolerance_radix = 4;
static const uint32_t equivalence_pair_limit = 4096;

/* A node's edges are scored together, one lane each. */
typedef float lane_floats __attribute__((vector_size(KL_WFST_LANES * sizeof(float))));
typedef int32_t lane_ints __attribute__((vector_size(KL_WFST_LANES * sizeof(int32_t))));
typedef float pair_floats __attribute__((vector_size(2 * sizeof(float))));

/* What one frame's expansion needs at hand. */
typedef struct step_frame {
    uint64_t frame;
    uint32_t epoch;     /* the candidate table's epoch of this frame */
    uint32_t tolerance; /* timing equivalence of character chains, frames */
    uint64_t may_merge; /* (node, age) states of the beam whose self-loops may merge */
    uint64_t merged;    /* states of the candidates merged by self-loops so far */
    int root_apart;     /* the root's hypotheses are known apart (never while acquiring) */
    int root_entered;   /* an edge into the root made a candidate or was merged */
    float best;         /* highest candidate score made so far */
    /* The key-down evidence's bits in every lane; [1] for a short dash, whose self-loop's
     * evidence is raised to short_dash_evidence. */
    lane_ints down_evidence[2];
    /* Pruning margins' bits: of an edge into a pause, and what turns one into that of an edge into
     * a dot or dash. */
    lane_ints pause_margin;
    lane_ints down_margin_change;
    uint8_t low;   /* the frame's low-level flag, 0 or 1 */
    int acquiring; /* the search is in acquisition mode */
    int strong;    /* strong-signal frame */
} step_frame;

static int is_down_kind(uint8_t kind)
{
    return kind == KL_KIND_DOT || kind == KL_KIND_DASH;
}

static int is_down_class(uint8_t target_class)
{
    return target_class == KL_WFST_CLASS_DOT || target_class == KL_WFST_CLASS_DASH;
}

/* The bit of a (node, age) state in a mask of states. The root's state, which merges in most
 * frames, has bit 0 to itself, so that a mask of it alone says at once that no other state may
 * merge. */
static uint64_t state_bit(uint32_t state)
{
    const uint32_t bit = (state * hash_multiplier) >> state_bit_shift;
    return 1ull << (bit + (bit == 0 && state != 0));
}

static float clean_probability(float p)
{
    if (!isfinite(p))
        return p_unknown;
    if (p < p_floor)
        return p_floor;
    if (p > p_ceiling)
        return p_ceiling;
    return p;
}

/* ---- character classes ---- */

static uint32_t class_entry(uint32_t class_id, uint32_t key)
{
    return class_id << KL_WFST_CLASS_KEY_BITS | key;
}

static uint32_t class_of(uint32_t entry)
{
    return entry >> KL_WFST_CLASS_KEY_BITS;
}

static uint32_t key_of(uint32_t entry)
{
    return entry & ((1u << KL_WFST_CLASS_KEY_BITS) - 1);
}

static uint32_t class_slot(uint32_t key)
{
    return (key * hash_multiplier) >> class_shift;
}

/* Gives every event of the chain that has no class yet the class of its symbol sequence: the
 * first event met with that sequence. Returns the head's class entry. */
static uint32_t classify_chain(keyloom_search *search, uint16_t head)
{
    keyloom_wfst_beams *beams = &search->beams;
    const keyloom_event *events = search->store.events;
    const keyloom_event_link *links = search->store.links;
    uint16_t stack[KL_WFST_HISTORY];
    uint32_t n = 0;
    for (uint16_t id = head; id && !beams->classes[id]; id = links[id].parent)
        stack[n++] = id;

    while (n) {
        uint16_t id = stack[--n];
        uint16_t parent = links[id].parent;
        uint32_t parent_class = parent ? class_of(beams->classes[parent]) : 0u;
        uint32_t key = parent_class * symbol_radix + events[id].symbol;
        uint32_t index = class_slot(key);
        /* A slot holds its class's entry, key included, so that a probe reads nothing else. */
        for (;; index = (index + 1) & (KL_WFST_CLASS_SLOTS - 1)) {
            uint32_t entry = beams->class_slots[index];
            if (!entry) {
                entry = class_entry(id, key);
                beams->class_slots[index] = entry;
                beams->class_used[beams->class_used_count++] = (uint16_t)index;
                beams->classes[id] = entry;
                break;
            }
            if (key_of(entry) == key) {
                beams->classes[id] = entry;
                break;
            }
        }
    }
    return beams->classes[head];
}

/* Notes a character event the new beam made, with the class slot its key hashes to while its
 * parent keeps the class it has now: classifying the event next frame reads that slot, the
 * event and its entries, each a miss of its own when met one after the other. */
static void hint_class(keyloom_wfst_beams *beams, uint16_t id, uint16_t parent, uint32_t symbol)
{
    uint32_t parent_entry = beams->classes[parent];
    if (parent && !parent_entry)
        return;
    uint32_t key = class_of(parent_entry) * symbol_radix + symbol;
    beams->hinted_events[beams->hint_count] = id;
    beams->hinted_slots[beams->hint_count] = (uint16_t)class_slot(key);
    beams->hint_count++;
}

/* Asks for what classifying the hinted events reads, all at once. */
static void prefetch_classes(const keyloom_search *search)
{
    const keyloom_wfst_beams *beams = &search->beams;
    for (uint32_t k = 0; k < beams->hint_count; k++) {
        uint16_t id = beams->hinted_events[k];
        __builtin_prefetch(&beams->class_slots[beams->hinted_slots[k]]);
        __builtin_prefetch(&beams->classes[id]);
        __builtin_prefetch(&search->store.links[id]);
        __builtin_prefetch(&search->store.events[id]);
    }
}

/* ---- timing equivalence ---- */

/* The difference, with wrap-around, lies within [-tolerance, tolerance]: shifted by the
 * tolerance it lies within [0, 2 x tolerance]. */
static int frames_close(uint64_t a, uint64_t b, uint64_t tolerance)
{
    return a - b + tolerance <= 2 * tolerance;
}

static int events_close(const keyloom_event *a, const keyloom_event *b, uint64_t tolerance)
{
    uint64_t length_difference = (uint64_t)((int64_t)a->length - (int64_t)b->length);
    return frames_close(a->end_frame, b->end_frame, tolerance) &&
           frames_close(a->start_frame, b->start_frame, tolerance) &&
           length_difference + tolerance <= 2 * tolerance;
}

/* Whether the older parts of two character chains (from parents pa and pb on) agree in timing;
 * answers are remembered per pair of chains. */
static int parents_equivalent(keyloom_search *search, uint16_t pa, uint16_t pb, uint32_t tolerance)
{
    keyloom_wfst_beams *beams = &search->beams;
    const keyloom_event *events = search->store.events;
    const keyloom_event_link *links = search->store.links;
    uint32_t low = pa < pb ? pa : pb;
    uint32_t high = pa < pb ? pb : pa;
    uint32_t memo_key = (low * memo_pair_radix + high) * memo_tolerance_radix + tolerance;
    uint32_t *entry = &beams->equivalence_memo[(memo_key * hash_multiplier) >> memo_shift];
    if (*entry == memo_key * 2 || *entry == memo_key * 2 + 1)
        return (int)(*entry - memo_key * 2);

    int answer = 0;
    uint16_t a = pa, b = pb;
    for (uint32_t pairs = 0; pairs < equivalence_pair_limit; pairs++) {
        if (!a || !b || !events_close(&events[a], &events[b], tolerance))
            break;
        a = links[a].parent;
        b = links[b].parent;
        if (a == b) {
            answer = 1;
            break;
        }
    }
    *entry = memo_key * 2 + (uint32_t)answer;
    return answer;
}

/* Two hypotheses whose extensions reach the same state with the same character sequence may
 * merge only when their characters were keyed at nearly the same times. */
static inline __attribute__((always_inline)) int timing_equivalent(keyloom_search *search,
                                                                   uint32_t tolerance,
                                                                   const keyloom_hypothesis *a,
                                                                   const keyloom_hypothesis *b)
{
    if (!frames_close(a->char_start_frame, b->char_start_frame, tolerance) ||
        !frames_close(a->last_mark_frame, b->last_mark_frame, tolerance))
        return 0;
    uint16_t x = a->symbol_chain, y = b->symbol_chain;
    if (x == y)
        return 1;
    if (!x || !y)
        return 0;
    const keyloom_event *events = search->store.events;
    if (!events_close(&events[x], &events[y], tolerance))
        return 0;
    uint16_t px = search->store.links[x].parent, py = search->store.links[y].parent;
    if (px == py)
        return 1;
    if (!px || !py)
        return 0;
    return parents_equivalent(search, px, py, tolerance);
}

/* ---- expansion ---- */

static void append_candidate(keyloom_wfst_beams *beams, float score, uint32_t key, uint16_t age,
                             uint16_t edge, uint16_t target, uint32_t origin)
{
    keyloom_candidate *c = &beams->candidates[beams->candidate_count++];
    c->score = score;
    c->key = key;
    c->age = age;
    c->edge = edge;
    c->node = (uint8_t)target;
    c->origin = (uint8_t)origin;
}

/* The candidate table is read at random places and has gone cold since the channel's previous
 * frame; a beam of several hypotheses touches most of its cache lines, so they are all asked for
 * at once instead of one miss at a time. */
static void prefetch_candidate_table(const keyloom_wfst_beams *beams)
{
    const char *table = (const char *)beams->key_tags;
    /* Unrolled whole, so that only the prefetches are left: the loop cost three times as much. */
#pragma GCC unroll 32
    for (size_t offset = 0; offset < sizeof beams->key_tags; offset += cache_line)
        __builtin_prefetch(table + offset, 1);
}

/* Adds hypothesis i's extension along an edge, which survived the pruning, to the frame's
 * candidates: merged into the candidate of the same state, sequence and timing, or a new one.
 * A candidate along apart_edge (no edge when KL_WFST_EDGE_ROWS) extends a hypothesis known to
 * stay apart from h. stays_at_root: the extension is the root's self-loop. */
static inline __attribute__((always_inline)) void
add_candidate(keyloom_search *search, step_frame *f, uint32_t i, const keyloom_hypothesis *h,
              int acquiring, int single, float score, uint32_t edge, uint16_t target, uint16_t age,
              uint32_t state, uint32_t key, int stays_at_root, uint32_t apart_edge)
{
    keyloom_wfst_beams *beams = &search->beams;
    if (single) {
        append_candidate(beams, score, 0, age, (uint16_t)edge, target, i);
        return;
    }

    uint32_t index = ((state ^ key) * hash_multiplier) >> candidate_shift;
    for (;; index = (index + 1) & (KL_WFST_CANDIDATE_SLOTS - 1)) {
        uint32_t tag = beams->key_tags[index];
        if (tag >> KL_WFST_SLOT_INDEX_BITS != f->epoch) {
            uint32_t epoch = f->epoch << KL_WFST_SLOT_INDEX_BITS;
            beams->key_tags[index] = (uint16_t)(epoch | beams->candidate_count);
            append_candidate(beams, score, key, age, (uint16_t)edge, target, i);
            return;
        }
        keyloom_candidate *c = &beams->candidates[tag & ((1u << KL_WFST_SLOT_INDEX_BITS) - 1)];
        /* No candidate has edge KL_WFST_EDGE_ROWS, so a call without an apart_edge (a constant
         * once inlined) skips the test. */
        if (c->node != target || c->age != age ||
            (apart_edge != KL_WFST_EDGE_ROWS && c->edge == apart_edge))
            continue;
        if (!acquiring && (c->key != key || !timing_equivalent(search, f->tolerance,
                                                               &beams->hypotheses[c->origin], h)))
            continue;
        if (age >= 2 || stays_at_root)
            f->merged |= state_bit(state);
        if (score > c->score) {
            c->edge = (uint16_t)edge;
            c->key = key;
            c->origin = (uint8_t)i;
            c->score = score;
        }
        return;
    }
}

/* Extends hypothesis i along its node's edges: the self-loop, which stays in the node a frame
 * older, and the edges that leave it, each entering its target at age 1 (the root at 0). The
 * edges are scored together, and those within their margin of the frame's best before the
 * hypothesis are then taken in order against the best as raised edge by edge: an edge below it
 * is below the raised best too, and raises nothing.
 *
 * A self-loop from age 2 on can only merge with another hypothesis' self-loop from the same node
 * and age: every other extension enters its node at age 0 or 1. Those hypotheses stayed apart in
 * the frame before, and the self-loop changes neither their sequence nor the times the merge
 * test compares, so unless their state is among those that may merge their self-loops stay
 * apart again, and need no place in the candidate table.
 *
 * The root keeps age 0, so its self-loops share their state with the edges that enter it; but
 * when every hypothesis of the beam at the root stayed there, and none of their self-loops
 * merged, they are known apart in the same way, and only the candidates along another edge are
 * tested against their self-loops. */
static inline __attribute__((always_inline)) void expand(const keyloom_decoder *decoder,
                                                         keyloom_slot *slot, step_frame *f,
                                                         uint32_t i, int acquiring, int single)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    const keyloom_wfst_durations *d = &search->durations;
    const keyloom_hypothesis *h = &beams->hypotheses[i];
    /* Held in locals, which the candidates written below cannot alias. */
    const float h_score = h->score;
    const uint16_t h_node = h->node;
    const uint16_t h_age = h->age;
    const uint16_t h_chain = h->symbol_chain;
    const keyloom_wfst_lanes *lanes = &kl_wfst_lanes[h_node];
    const uint32_t kind = lanes->duration_row;
    const uint32_t first_edge = lanes->first_edge;

    pair_floats stay_leave;
    const keyloom_duration_step *step = &d->steps[kl_wfst_duration_index(kind, h_age)];
    uint32_t stay_bits;
    memcpy(&stay_leave, step, sizeof stay_leave);
    memcpy(&stay_bits, &step->stay, sizeof stay_bits);
    /* A stay of +0, all bits clear: the entry is still to be made (kl_wfst_duration_ready); a made
     * one is negative. */
    if (__builtin_expect(stay_bits == 0, 0)) {
        kl_wfst_prepare_duration(decoder, slot, (int32_t)kind, h_age);
        memcpy(&stay_leave, step, sizeof stay_leave);
    }
    const uint32_t short_dash = h_age < d->short_dash_ages[kind];

    /* The sequence key an extension carries: the chain's own, or, for an edge that completes a
     * character, the chain's class followed by the edge's symbol. Keys are not used while
     * acquiring. */
    uint32_t entry = 0;
    if (!acquiring && !single) {
        entry = beams->classes[h_chain];
        if (__builtin_expect(!entry && h_chain, 0))
            entry = classify_chain(search, h_chain);
    }
    const uint32_t chain_key = key_of(entry);

    lane_floats weight;
    lane_ints down;
    memcpy(&weight, lanes->weight, sizeof weight);
    memcpy(&down, lanes->down, sizeof down);
    lane_floats evidence = (lane_floats)(down & f->down_evidence[short_dash]);
    lane_floats base = (lane_floats){h_score, h_score, h_score, h_score} +
                       __builtin_shufflevector(stay_leave, stay_leave, 0, 1, 1, 1);
    lane_floats score = (base + weight) + evidence;
    lane_floats margin = (lane_floats)(f->pause_margin ^ (down & f->down_margin_change));
    float best = f->best;
    lane_floats floor = (lane_floats){best, best, best, best} - margin;
    /* A lane is viable when its score is within its margin. A lane past the node's edges scores
     * -infinity, and every other score is finite, as is every floor (the best is never below
     * no_score), so no other test is needed. */
    uint32_t viable = kl_lane_mask(score >= floor);

    /* The self-loop is taken first, against the best its lane was just tested with. */
    if (viable & 1) {
        const float stay_score = score[0];
        if (stay_score > f->best)
            f->best = stay_score;
        const int stays_apart = (uint32_t)h_age - 2u <= KL_WFST_AGES - 4u &&
                                (!(f->may_merge & ~state_bit(KL_WFST_STATE(0, 0))) ||
                                 !(f->may_merge & state_bit(KL_WFST_STATE(h_node, h_age))));
        /* An age kept apart is below KL_WFST_AGES, so it grows by one. */
        if (stays_apart) {
            append_candidate(beams, stay_score, chain_key, (uint16_t)(h_age + 1),
                             (uint16_t)first_edge, h_node, i);
        } else {
            uint16_t next_age = h_node == 0            ? (uint16_t)0
                                : h_age < KL_WFST_AGES ? (uint16_t)(h_age + 1)
                                                       : (uint16_t)KL_WFST_AGES;
            add_candidate(search, f, i, h, acquiring, single, stay_score, first_edge, h_node,
                          next_age, KL_WFST_STATE(h_node, next_age), chain_key, h_node == 0,
                          h_node == 0 && f->root_apart ? first_edge : (uint32_t)KL_WFST_EDGE_ROWS);
        }
    }

    for (viable &= ~1u; viable; viable &= viable - 1) {
        uint32_t lane = (uint32_t)__builtin_ctz(viable);
        if (score[lane] < f->best - margin[lane])
            continue;
        if (score[lane] > f->best)
            f->best = score[lane];
        const uint32_t symbol = lanes->symbol[lane];
        const uint16_t target = lanes->target[lane];
        uint32_t key = !acquiring && !single && h->last_mark_frame && symbol
                           ? class_of(entry) * symbol_radix + symbol
                           : chain_key;
        f->root_entered |= target == 0;
        add_candidate(search, f, i, h, acquiring, single, score[lane], first_edge + lane, target,
                      target == 0 ? 0 : 1, lanes->state[lane], key, 0, KL_WFST_EDGE_ROWS);
    }
}

/* Extends every hypothesis of the beam, in order, with the search's mode fixed in each loop. A
 * single hypothesis merges with nothing, so it needs no sequence keys. */
static void expand_beam(const keyloom_decoder *decoder, keyloom_slot *slot, step_frame *frame)
{
    /* Worked on in a copy of the frame record, which the candidates written cannot alias, so
     * that its fields stay at hand from one hypothesis to the next. */
    step_frame copy = *frame;
    step_frame *f = &copy;
    const uint32_t count = slot->search.beams.count;
    if (count == 1)
        expand(decoder, slot, f, 0, f->acquiring, 1);
    else if (f->acquiring)
        for (uint32_t i = 0; i < count; i++)
            expand(decoder, slot, f, i, 1, 0);
    else
        for (uint32_t i = 0; i < count; i++)
            expand(decoder, slot, f, i, 0, 0);
    *frame = copy;
}

/* ---- selection and the new beam ---- */

/* Few candidates: every one above its threshold, in score order (creation order among equals). */
static uint32_t select_few(keyloom_wfst_beams *beams, const step_frame *f)
{
    float needed[2];
    kl_wfst_survival_floors(f->best, f->acquiring, f->strong, needed);
    uint32_t n = 0;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        float score = beams->candidates[i].score;
        int down = kl_wfst_nodes[beams->candidates[i].node].tone == KL_WFST_TONE_DOWN;
        if (!(score >= needed[down]))
            continue;
        uint32_t at = n++;
        while (at > 0 && beams->candidates[beams->selected[at - 1]].score < score) {
            beams->selected[at] = beams->selected[at - 1];
            at--;
        }
        beams->selected[at] = (uint16_t)i;
    }
    return n;
}

/* Whether one of the n selected candidates enters the root along another edge than its
 * self-loop: its hypothesis was never tested against the root's others. */
static int enters_root(const keyloom_wfst_beams *beams, uint32_t n)
{
    const uint32_t root_stay_edge = kl_wfst_nodes[0].first_edge;
    for (uint32_t j = 0; j < n; j++) {
        const keyloom_candidate *c = &beams->candidates[beams->selected[j]];
        if (c->node == 0 && c->edge != root_stay_edge)
            return 1;
    }
    return 0;
}

static void raise_last_emit(keyloom_slot *slot, uint64_t frame)
{
    if (frame > slot->last_emit_frame)
        slot->last_emit_frame = frame;
}

/* The insertion sort moves keys this many at a time while the key that many places back is still
 * larger: the keys before it are sorted, so the whole block is larger. */
#define BLOCK_KEYS 4u
typedef uint64_t key_pair __attribute__((vector_size(2 * sizeof(uint64_t))));
static_assert(BLOCK_KEYS == 2 * sizeof(key_pair) / sizeof(uint64_t), "a block is two key pairs");

/* Keys sorted in place, after room for keys below every order key, so that neither the insertion
 * sort nor the merge needs a test for the front. Scores are finite, so no order key is 0. */
static uint64_t *after_room(uint64_t *room)
{
    memset(room, 0, BLOCK_KEYS * sizeof *room);
    return room + BLOCK_KEYS;
}

/* Sorts n distinct keys ascending by insertion; returns whether any key moved. A key already
 * above the largest before it costs one comparison. */
static int insertion_sort_keys(uint64_t *keys, uint32_t n)
{
    int moved = 0;
    uint64_t largest = keys[-1];
    for (uint32_t i = 0; i < n; i++) {
        uint64_t key = keys[i];
        if (key > largest) {
            largest = key;
            continue;
        }
        uint64_t *at = keys + i;
        while (at[-(int)BLOCK_KEYS] > key) {
            /* In registers, not through a copy on the stack. */
            key_pair low, high;
            memcpy(&low, at - BLOCK_KEYS, sizeof low);
            memcpy(&high, at - BLOCK_KEYS + 2, sizeof high);
            memcpy(at - BLOCK_KEYS + 1, &low, sizeof low);
            memcpy(at - BLOCK_KEYS + 3, &high, sizeof high);
            at -= BLOCK_KEYS;
        }
        while (at[-1] > key) {
            *at = at[-1];
            at--;
        }
        *at = key;
        moved = 1;
    }
    return moved;
}

/* A rest of at most this many keys is sorted by insertion: its few mispredictions cost less
 * than splitting it again. Keys are split at most SORT_SPLITS times, so that keys far from
 * sorted cost no more passes than that before the insertion sort. */
#define SPLIT_REST  16u
#define SORT_SPLITS 4u

/* Sorts n <= KL_WFST_BEAM distinct order keys ascending, which puts the hypotheses in their
 * order; returns whether any key moved. Most keys already lie in order, but a third or so are
 * out of place across the whole range (edges leaving a node score well below the self-loops
 * around them), which an insertion sort pays for in mispredicted branches. So the keys below
 * every key after them, a sorted run, are set apart from the others, which are sorted (split
 * again while splits allow) and merged with the run from the back, without branches where the
 * way a comparison goes cannot be foreseen. */
static int split_sort_keys(uint64_t *keys, uint32_t n, uint32_t splits)
{
    /* One pass from the back finds both: a key joins the run when it lies below every key after
     * it. Each is laid out to end at place n of its own array, after room. Places are counted in
     * full-width words, which address without a widening. */
    uint64_t run_room[BLOCK_KEYS + KL_WFST_BEAM];
    uint64_t rest_room[BLOCK_KEYS + KL_WFST_BEAM];
    uint64_t *run_keys = run_room + BLOCK_KEYS;
    uint64_t *rest_keys = rest_room + BLOCK_KEYS;
    uint64_t lowest = UINT64_MAX;
    size_t run_from = n, rest_from = n;
    for (size_t i = n; i-- > 0;) {
        const uint64_t key = keys[i];
        const size_t in_run = key < lowest;
        run_keys[run_from - 1] = key;
        rest_keys[rest_from - 1] = key;
        run_from -= in_run;
        rest_from += in_run - 1;
        lowest = key < lowest ? key : lowest;
    }
    if (rest_from == n)
        return 0;
    uint64_t *run = after_room(run_keys + run_from - BLOCK_KEYS);
    uint64_t *rest = after_room(rest_keys + rest_from - BLOCK_KEYS);
    size_t run_count = n - run_from, rest_count = n - rest_from;
    if (rest_count > SPLIT_REST && splits > 1)
        split_sort_keys(rest, (uint32_t)rest_count, splits - 1);
    else
        insertion_sort_keys(rest, (uint32_t)rest_count);
    /* Before the run and the rest lie the room's keys of 0, below every order key, so neither
     * needs a test for running out. The keys after the next of each are read a step ahead, so
     * that a step waits on a comparison and a selection, not on a load whose place the
     * comparison gives. Once the rest is all in, the run left goes in front. */
    size_t out = n;
    uint64_t a = run[run_count - 1], b = rest[rest_count - 1];
    while (rest_count > 0) {
        const uint64_t a_after = run[(ptrdiff_t)run_count - 2];
        const uint64_t b_after = rest[(ptrdiff_t)rest_count - 2];
        const size_t take_rest = b > a;
        /* The rest's selection goes on a copy of the comparison the compiler cannot see
         * through: with every selection on one comparison, GCC's jump threading turns two of
         * them into a branch, which mispredicts on keys in no foreseeable order. */
        size_t rest_taken = take_rest;
        __asm__("" : "+r"(rest_taken));
        keys[--out] = take_rest ? b : a;
        rest_count -= take_rest;
        run_count += take_rest - 1;
        a = take_rest ? a : a_after;
        b = rest_taken ? b_after : b;
    }
    memcpy(keys, run, run_count * sizeof *keys);
    return 1;
}

static int sort_order_keys(uint64_t *keys, uint32_t n)
{
    return split_sort_keys(keys, n, SORT_SPLITS);
}

typedef uint32_t key_words __attribute__((vector_size(4 * sizeof(uint32_t))));
typedef uint16_t four_halves __attribute__((vector_size(4 * sizeof(uint16_t))));
static_assert(KL_WFST_CANDIDATES <= 0x8000, "a candidate index must pack as a signed 16-bit word");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "an order key's score is its odd word");

/* Puts the candidate indexes of n sorted order keys into selected and returns whether two of the
 * keys share a score: such keys lie next to each other. The key before the first, in the room
 * before the keys, is 0, and the score bits of an order key never are (scores are finite). */
static int select_sorted(uint16_t *selected, const uint64_t *keys, uint32_t n)
{
    key_words same = {0, 0, 0, 0};
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        key_words low, high, low_before, high_before;
        memcpy(&low, keys + k, sizeof low);
        memcpy(&high, keys + k + 2, sizeof high);
        memcpy(&low_before, keys + k - 1, sizeof low_before);
        memcpy(&high_before, keys + k + 1, sizeof high_before);
        same |= (key_words)(low == low_before) | (key_words)(high == high_before);
        const key_words words = __builtin_shufflevector(low, high, 0, 2, 4, 6);
#if defined(__SSE2__)
        /* Indexes fit a signed 16-bit word, so the saturating pack keeps them whole. */
        const __m128i packed = _mm_packs_epi32((__m128i)words, (__m128i)words);
        _mm_storel_epi64((__m128i *)(selected + k), packed);
#else
        const four_halves indexes = __builtin_convertvector(words, four_halves);
        memcpy(selected + k, &indexes, sizeof indexes);
#endif
    }
    /* Only the score words count: the odd ones. */
    uint32_t tied = same[1] | same[3];
    for (; k < n; k++) {
        selected[k] = (uint16_t)keys[k];
        tied |= (uint32_t)(keys[k] >> 32 == (keys + k)[-1] >> 32);
    }
    return tied != 0;
}

/* Puts every run of keys of equal score in order of choice, by their candidates' choice keys.
 * Unless the survivors were scored already, only the groups of the tied ones are scored, once. */
static void order_ties(const keyloom_decoder *decoder, keyloom_slot *slot,
                       const uint16_t *survivors, uint32_t count, int scored, uint64_t *keys,
                       uint32_t n)
{
    if (!scored) {
        uint16_t place[KL_WFST_CANDIDATES];
        for (uint32_t j = 0; j < count; j++)
            place[survivors[j]] = (uint16_t)j;
        uint16_t tied[KL_WFST_BEAM];
        uint32_t tied_count = 0;
        for (uint32_t k = 0; k < n; k++) {
            const int tie = (k > 0 && keys[k] >> 32 == keys[k - 1] >> 32) ||
                            (k + 1 < n && keys[k] >> 32 == keys[k + 1] >> 32);
            tied[tied_count] = place[(uint16_t)keys[k]];
            tied_count += (uint32_t)tie;
        }
        kl_wfst_choice_scores_of(decoder->time_scale, slot, survivors, count, tied, tied_count);
    }
    const keyloom_wfst_beams *beams = &slot->search.beams;
    for (uint32_t k = 1; k < n; k++) {
        if (keys[k] >> 32 != keys[k - 1] >> 32)
            continue;
        uint64_t *run = keys + k - 1;
        uint32_t length = 2;
        while (k + 1 < n && keys[k + 1] >> 32 == run[0] >> 32) {
            k++;
            length++;
        }
        uint64_t choices[KL_WFST_BEAM];
        for (uint32_t i = 0; i < length; i++) {
            uint64_t key = run[i];
            uint64_t choice = kl_wfst_choice_key(beams, (uint16_t)key);
            uint32_t at = i;
            while (at > 0 && choices[at - 1] < choice) {
                run[at] = run[at - 1];
                choices[at] = choices[at - 1];
                at--;
            }
            run[at] = key;
            choices[at] = choice;
        }
    }
}

/* The new beam into the selected list in its order: the survivors by score (out of acquisition
 * relative to the frame's best, which is how the new beam keeps them), the beam's worth the
 * ranking would choose, equal scores in order of choice. The ranking is asked only where it
 * decides: which survive when more than fit, and out of acquisition the order of equal scores
 * (while acquiring it chooses equals in candidate order). */
static uint32_t select_by_score(const keyloom_decoder *decoder, keyloom_slot *slot,
                                const step_frame *f)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    uint16_t survivors[KL_WFST_CANDIDATES];
    uint64_t room[BLOCK_KEYS + KL_WFST_CANDIDATES];
    uint64_t *keys = after_room(room);
    const uint32_t count = kl_wfst_survivors(slot, f->best, f->strong, survivors, keys);
    uint32_t n = count;
    if (count > KL_WFST_BEAM) {
        kl_wfst_choice_scores(decoder->time_scale, slot, survivors, count);
        n = kl_wfst_keep_chosen(beams, f->best, survivors, count, keys);
    }
    sort_order_keys(keys, n);
    if (select_sorted(beams->selected, keys, n) && !f->acquiring) {
        order_ties(decoder, slot, survivors, count, count > KL_WFST_BEAM, keys, n);
        select_sorted(beams->selected, keys, n);
    }
    return n;
}

/* The element and character events the extensions that leave their node completed, held until
 * every hypothesis is made. The element an edge completes is the origin's current one whichever
 * the edge, so it is made and interned once per origin, by the origin's first such extension. */
enum { element_interned = 1, element_shared = 2 };
typedef struct beam_records {
    /* Per record, in the order of the hypotheses that completed something. */
    keyloom_event elements[KL_WFST_BEAM];
    keyloom_event characters[KL_WFST_BEAM];
    uint8_t has_element[KL_WFST_BEAM]; /* 0 none, else element_interned or element_shared */
    uint8_t has_character[KL_WFST_BEAM];
    uint32_t element_hashes[KL_WFST_BEAM];
    uint32_t character_hashes[KL_WFST_BEAM];
    uint8_t recording[KL_WFST_BEAM]; /* the hypothesis j that completed it */
    uint32_t recordings;
    uint8_t
        element_maker[KL_WFST_BEAM]; /* per origin: 1 + the first j to make its element, 0 none */
} beam_records;

/* Turns the new hypothesis j, made as if it stayed in the node of hypothesis s, into the
 * extension along an edge that leaves it, recording the element and the character the edge
 * completed. The frame's low-level flag is left to build_beam, which raises it for all. */
static void leave_node(keyloom_slot *slot, const step_frame *f, uint32_t j,
                       const keyloom_candidate *c, const keyloom_hypothesis *s,
                       keyloom_hypothesis *h, beam_records *r)
{
    keyloom_event_store *store = &slot->search.store;
    const uint32_t k = r->recordings;
    const keyloom_wfst_edge *e = &kl_wfst_edges[c->edge];
    int s_down = is_down_kind(kl_wfst_nodes[s->node].kind);
    int e_down = is_down_class(e->target_class);
    uint64_t char_start_frame = s->char_start_frame;
    uint64_t last_mark_frame = s->last_mark_frame;
    uint8_t char_doubtful = s->char_doubtful;

    h->node = c->node;
    r->has_character[k] = e->symbol && last_mark_frame;
    if (r->has_character[k]) {
        const int32_t length = kl_wfst_capped_length(f->frame - s->boundary_frame);
        const uint8_t symbol = (uint8_t)e->symbol;
        kl_wfst_character_event(&r->characters[k], char_start_frame, last_mark_frame,
                                kl_space_unknown, h->char_score, length, symbol, char_doubtful);
        r->character_hashes[k] = kl_wfst_event_hash_words(
            char_start_frame, last_mark_frame,
            kl_wfst_event_floats(kl_space_unknown, h->char_score),
            kl_wfst_event_rest(length, symbol, char_doubtful, 1, c->node), s->symbol_chain);
        kl_wfst_prefetch(store, r->character_hashes[k], s->symbol_chain);
        if (!f->acquiring)
            raise_last_emit(slot, last_mark_frame);
        char_doubtful = 0;
        h->char_score = 0.0f;
        last_mark_frame = 0;
        char_start_frame = 0;
    }

    r->has_element[k] = 0;
    if (s_down != e_down) {
        if (s->boundary_frame && r->element_maker[c->origin]) {
            r->has_element[k] = element_shared;
        } else if (s->boundary_frame) {
            keyloom_event *element = &r->elements[k];
            const int32_t frames = kl_wfst_capped_length(f->frame - s->boundary_frame);
            const int32_t length = s_down ? frames : -frames;
            memset(element, 0, sizeof *element);
            element->start_frame = s->boundary_frame;
            element->end_frame = f->frame - 1;
            element->length = length;
            element->doubtful = s->element_doubtful;
            r->element_hashes[k] = kl_wfst_event_hash_words(
                s->boundary_frame, f->frame - 1, 0,
                kl_wfst_event_rest(length, 0, s->element_doubtful, 0, 0), s->element_chain);
            kl_wfst_prefetch(store, r->element_hashes[k], s->element_chain);
            r->has_element[k] = element_interned;
            r->element_maker[c->origin] = (uint8_t)(j + 1);
        }
        h->boundary_frame = f->frame;
        h->element_doubtful = 0;
    }

    if (e_down) {
        if (!char_start_frame)
            char_start_frame = f->frame;
        last_mark_frame = f->frame;
    }
    h->char_start_frame = char_start_frame;
    h->last_mark_frame = last_mark_frame;
    h->char_doubtful = char_doubtful;
    r->recording[k] = (uint8_t)j;
    r->recordings = k + ((r->has_element[k] | r->has_character[k]) != 0);
}

/* Makes the hypotheses of the selected candidates, in the selected order, in place of the old
 * ones, which are read from a copy: the expansion has just brought the beam's lines into the
 * cache, while a second beam's would have gone cold since the channel's previous frame. Records
 * the element and character each extension completed. Every one is first made as if it stayed in
 * its node, which most do and which completes nothing (only a node's self-loop leads back to it);
 * those that leave are then changed where leaving differs, once all are made. The events are
 * interned only once every hypothesis is made, in the same order, so that the store's hash slots
 * they need are already on their way into the cache. */
static void build_beam(keyloom_slot *slot, const step_frame *f, uint32_t n)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    keyloom_hypothesis *beam = beams->hypotheses;
    keyloom_hypothesis old[KL_WFST_BEAM];
    memcpy(old, beam, beams->count * sizeof *old);
    const float best = f->best;
    const uint64_t frame = f->frame;
    const uint8_t low = f->low;
    beam_records r;
    r.recordings = 0;
    memset(r.element_maker, 0, beams->count * sizeof r.element_maker[0]);
    /* The few that leave, listed without a branch and changed afterwards in the same order: a
     * branch on leaving in the loop that makes them all is mispredicted too often. */
    uint8_t leaving[KL_WFST_BEAM];
    uint32_t left = 0;

    for (uint32_t j = 0; j < n; j++) {
        /* Read before the hypothesis is written, which the compiler cannot tell apart from them. */
        const keyloom_candidate *c = &beams->candidates[beams->selected[j]];
        const float c_score = c->score;
        const uint16_t c_age = c->age;
        const uint32_t c_node = c->node;
        const keyloom_hypothesis *s = &old[c->origin];
        const float s_score = s->score;
        const float s_char_score = s->char_score;
        const uint32_t s_node = s->node;
        keyloom_hypothesis *h = &beam[j];

        *h = *s;
        h->age = c_age;
        h->char_score = s_char_score + (c_score - s_score);
        h->score = c_score - best;
        if (kl_wfst_nodes[s_node].tone == KL_WFST_TONE_DOWN) {
            if (!h->char_start_frame)
                h->char_start_frame = frame;
            h->last_mark_frame = frame;
        }
        leaving[left] = (uint8_t)j;
        left += c_node != s_node;
    }
    for (uint32_t i = 0; i < left; i++) {
        const uint32_t j = leaving[i];
        const keyloom_candidate *c = &beams->candidates[beams->selected[j]];
        leave_node(slot, f, j, c, &old[c->origin], &beam[j], &r);
    }
    /* The frame's low-level flag, seldom set, marks every hypothesis' element, and its character
     * off the root, once all are made. */
    if (low) {
        for (uint32_t j = 0; j < n; j++) {
            beam[j].element_doubtful |= low;
            if (beam[j].node != 0)
                beam[j].char_doubtful |= low;
        }
    }

    /* Only a beam of several hypotheses out of acquisition classifies its characters. */
    const int hinting = !f->acquiring && n > 1;
    beams->hint_count = 0;
    for (uint32_t k = 0; k < r.recordings; k++) {
        uint32_t j = r.recording[k];
        keyloom_hypothesis *h = &beam[j];
        const keyloom_candidate *c = &beams->candidates[beams->selected[j]];
        if (r.has_element[k] == element_interned)
            h->element_chain = kl_wfst_intern_in(&search->store, r.element_hashes[k],
                                                 h->element_chain, &r.elements[k], 0);
        else if (r.has_element[k] == element_shared)
            h->element_chain = beam[r.element_maker[c->origin] - 1].element_chain;
        if (r.has_character[k]) {
            const uint16_t parent = h->symbol_chain;
            h->symbol_chain = kl_wfst_intern_in(&search->store, r.character_hashes[k], parent,
                                                &r.characters[k], c->node);
            if (hinting)
                hint_class(beams, h->symbol_chain, parent, r.characters[k].symbol);
        }
    }
}

/* ---- idle channels and long pauses ---- */

/* The channel idles at the root with nothing unsettled that the search must carry. */
static int idle_at_root(const keyloom_wfst_beams *beams, int acquiring)
{
    const keyloom_hypothesis *h = &beams->hypotheses[0];
    return beams->count == 1 && h->node == 0 && !h->element_chain &&
           (acquiring || !h->symbol_chain);
}

static void idle_frame(keyloom_decoder *decoder, keyloom_slot *slot, uint64_t frame, uint8_t low)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    keyloom_hypothesis *h = &beams->hypotheses[0];
    beams->last_frame = frame;
    h->element_doubtful |= low;
    if (h->boundary_frame && frame - h->boundary_frame >= (uint64_t)beams->silence_frames)
        kl_word_emit(decoder, slot, 1);
}

void kl_wfst_final_character(const keyloom_hypothesis *h, uint64_t last_frame,
                             keyloom_event *character)
{
    const uint16_t symbol = kl_wfst_nodes[h->node].symbol;
    kl_wfst_character_event(character, h->char_start_frame, h->last_mark_frame, kl_space_final,
                            h->char_score, kl_wfst_capped_length(last_frame - h->last_mark_frame),
                            (uint8_t)(symbol ? symbol : (uint16_t)KL_WFST_SYMBOL_UNKNOWN),
                            h->char_doubtful);
}

/* After a long pause every hypothesis' pending character is final: it goes into the chain with
 * a certain word space after it, and everything is committed. */
static void close_pending_characters(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    kl_wfst_reserve(decoder, slot);
    beams->distinct_mode = 0;

    keyloom_hypothesis *beam = beams->hypotheses;
    for (uint32_t i = 0; i < beams->count; i++) {
        keyloom_hypothesis *h = &beam[i];
        const keyloom_wfst_node *node = &kl_wfst_nodes[h->node];
        if (!h->last_mark_frame || node->tone == KL_WFST_TONE_DOWN)
            continue;
        keyloom_event character;
        kl_wfst_final_character(h, beams->last_frame, &character);
        h->symbol_chain =
            kl_wfst_intern(&search->store, h->symbol_chain, &character, (uint8_t)h->node);
        raise_last_emit(slot, h->last_mark_frame);
        h->char_doubtful = 0;
        h->char_score = 0.0f;
        h->last_mark_frame = 0;
        h->char_start_frame = 0;
    }

    kl_wfst_lattice_update(decoder, slot, KL_LATTICE_FINAL);
    kl_word_emit(decoder, slot, 1);
}

/* ---- one frame ---- */

void kl_wfst_order(keyloom_search *search, uint32_t n)
{
    keyloom_hypothesis *h = search->beams.hypotheses;
    uint64_t room[BLOCK_KEYS + KL_WFST_BEAM];
    uint64_t *keys = after_room(room);
    for (uint32_t i = 0; i < n; i++)
        keys[i] = kl_wfst_order_key(h[i].score, i);
    if (!sort_order_keys(keys, n))
        return;

    keyloom_hypothesis sorted[KL_WFST_BEAM];
    for (uint32_t i = 0; i < n; i++)
        sorted[i] = h[(uint8_t)keys[i]];
    memcpy(h, sorted, n * sizeof *h);
}

void kl_wfst_step(keyloom_decoder *decoder, keyloom_slot *slot, float p, uint64_t frame,
                  uint32_t low_level)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    if (beams->flushed || frame <= beams->last_frame)
        return;

    step_frame f;
    f.frame = frame;
    f.low = low_level != 0;
    f.acquiring = search->acquisition_mode != 0;
    f.strong = !f.low && !f.acquiring && slot->search_snr_count != 0 &&
               isfinite(slot->search_snr_mean) && slot->search_snr_mean > strong_snr;
    p = clean_probability(p);

    float idle_threshold = search->durations.idle_threshold;
    if (idle_at_root(beams, f.acquiring) && p < idle_threshold && !slot->stats.changed &&
        search->store.free_count >= KL_WFST_RESERVE) {
        idle_frame(decoder, slot, frame, f.low);
        return;
    }

    kl_wfst_reserve(decoder, slot);
    if (slot->stats.changed)
        kl_wfst_durations(decoder, slot);
    beams->last_frame = frame;
    if (idle_at_root(beams, f.acquiring) && p < idle_threshold) {
        idle_frame(decoder, slot, frame, f.low);
        return;
    }

    if (p != beams->previous_p) {
        beams->previous_p = p;
        beams->previous_log_odds = logf(p / (1.0f - p));
    }
    const float log_odds = beams->previous_log_odds;
    f.best = no_score;
    const float short_odds = log_odds < short_dash_evidence ? short_dash_evidence : log_odds;
    f.down_evidence[0] = (lane_ints)(lane_floats){log_odds, log_odds, log_odds, log_odds};
    f.down_evidence[1] = (lane_ints)(lane_floats){short_odds, log_odds, log_odds, log_odds};
    const float down_margin = f.strong ? margin_tight : margin_loose;
    f.pause_margin =
        (lane_ints)(lane_floats){margin_loose, margin_loose, margin_loose, margin_loose};
    f.down_margin_change = f.pause_margin ^ (lane_ints)(lane_floats){down_margin, down_margin,
                                                                     down_margin, down_margin};
    if (++beams->key_epoch == KL_WFST_SLOT_EPOCHS) {
        memset(beams->key_tags, 0, sizeof beams->key_tags);
        beams->key_epoch = 1;
    }
    f.epoch = beams->key_epoch;
    f.tolerance = (uint32_t)beams->equivalence_tolerance;
    const uint32_t mode = 1u + (uint32_t)f.acquiring;
    f.may_merge = beams->distinct_mode == mode ? beams->merged_states : ~0ull;
    f.merged = 0;
    f.root_apart = !f.acquiring && !(f.may_merge & state_bit(KL_WFST_STATE(0, 0)));
    f.root_entered = 0;
    beams->candidate_count = 0;
    if (beams->count > 1)
        prefetch_candidate_table(beams);
    if (beams->count > 1 && !f.acquiring)
        prefetch_classes(search);

    expand_beam(decoder, slot, &f);

    /* Each path puts the selected list in the new beam's order. */
    uint32_t n;
    if (beams->count == 1 || beams->candidate_count <= few_candidates ||
        (f.acquiring && beams->candidate_count <= few_candidates_acquiring))
        n = select_few(beams, &f);
    else
        n = select_by_score(decoder, slot, &f);
    if (f.root_entered && enters_root(beams, n))
        f.merged |= state_bit(KL_WFST_STATE(0, 0));
    beams->distinct_mode = mode;
    beams->merged_states = f.merged;

    if (n == 0) {
        /* Nothing survived: start afresh at the root; the unsettled history is lost. */
        memset(&beams->hypotheses[0], 0, sizeof beams->hypotheses[0]);
        n = 1;
    } else {
        build_beam(slot, &f, n);
    }
    beams->count = n;

    kl_wfst_check_convergence(decoder, slot);

    const keyloom_hypothesis *best = &beams->hypotheses[0];
    if (!f.acquiring && p < silence_p && best->boundary_frame &&
        kl_wfst_nodes[best->node].tone != KL_WFST_TONE_DOWN &&
        frame - best->boundary_frame >= (uint64_t)beams->silence_frames)
        close_pending_characters(decoder, slot);
}

void kl_wfst_step_init(const keyloom_decoder *decoder, keyloom_wfst_beams *beams)
{
    beams->silence_frames = kl_frames(decoder, silence_nominal_frames);
    beams->equivalence_tolerance = kl_frames(decoder, equivalence_nominal_frames);
    beams->previous_p = NAN;
    memset(beams->key_tags, 0, sizeof beams->key_tags);
    beams->key_epoch = 0;
    beams->distinct_mode = 0;
}
