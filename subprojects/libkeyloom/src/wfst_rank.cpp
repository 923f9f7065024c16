/*
 * Candidate ranking: chooses the next beam among a frame's candidates. Candidates are pruned by a
 * threshold below the frame's best; with several hypotheses in the beam the survivors are
 * grouped by the node they enter and the character sequence they carry, the groups take turns,
 * and a near copy of a member already taken is ranked lower, so that the beam stays diverse.
 * Taking turns comes to choosing by the score each member has when its own group comes to it,
 * which is what is worked out here; the step chooses by those scores.
 */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

/* Pruning margins below the frame's best score: the tight one for key-down targets on a
 * strong-signal frame and for every candidate while acquiring. */
static const float margin_tight = 8.0f;
static const float margin_loose = 10.0f;
/* How much lower a near copy of a member already taken is ranked. */
static const float near_copy_penalty = 2.0f;
/* Timing tolerance of a near copy, in nominal frames. */
static const double near_copy_frames = 2.0;

static const uint32_t group_hash_multiplier = 0x9e3779b1u;
static const uint32_t group_node_multiplier = 2053u;
static const uint32_t group_index_shift = 22; /* 10-bit table index */
#define GROUP_TABLE_SIZE 1024u
static const uint16_t no_member = 0xFFFF; /* above every candidate index */
/* Whether a group's members' choice scores are wanted, and how they are had. */
static const uint8_t turns_wanted = 1; /* from the group's turns */
static const uint8_t pair_scored = 2;  /* scored already as a pair */

static int32_t nominal_to_frames(double time_scale, double nominal_frames)
{
    int32_t frames = (int32_t)floor(nominal_frames / time_scale + 0.5);
    return frames < 1 ? 1 : frames;
}

/* A candidate must reach the tight score while acquiring or for a key-down target on a
 * strong-signal frame, else the loose one. */
void kl_wfst_survival_floors(float best, int acquiring, int strong, float *needed)
{
    const float tight = best - margin_tight;
    const float loose = best - margin_loose;
    needed[0] = acquiring ? tight : loose;
    needed[1] = acquiring || strong ? tight : loose;
}

/* Survivors are found four candidates at a time: nearly every candidate survives, so the four
 * are kept whole unless one is below the higher floor. */
static_assert(sizeof(keyloom_candidate) == sizeof(kl_four_ints),
              "a candidate must load as four lanes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "an order key is made as its index word, then its score word");

static int is_down(const keyloom_candidate *c)
{
    return kl_wfst_nodes[c->node].tone == KL_WFST_TONE_DOWN;
}

/* Of the four candidates from candidate i, whose keys lie at keys[n .. n + 3], keeps in place
 * those at the higher floor (the lanes of above) and those at the lower one only (the lanes of
 * between) that do not enter a key-down node; returns the next place. Out of line, so that the
 * loop of whole fours keeps its registers. */
static __attribute__((noinline)) uint32_t keep_four(const keyloom_candidate *c, uint32_t i,
                                                    uint32_t above, uint32_t between,
                                                    uint16_t *survivors, uint64_t *keys, uint32_t n)
{
    uint32_t kept = above;
    for (; between; between &= between - 1) {
        const uint32_t lane = (uint32_t)__builtin_ctz(between);
        kept |= (uint32_t)!is_down(&c[lane]) << lane;
    }
    const uint32_t from = n;
    for (uint32_t lane = 0; lane < 4; lane++) {
        keys[n] = keys[from + lane];
        survivors[n] = (uint16_t)(i + lane);
        n += kept >> lane & 1;
    }
    return n;
}

uint32_t kl_wfst_survivors(keyloom_slot *slot, float best, int32_t strong, uint16_t *survivors,
                           uint64_t *keys)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    const int acquiring = slot->search.acquisition_mode != 0;
    float needed[2];
    kl_wfst_survival_floors(best, acquiring, strong, needed);
    const float base = acquiring ? 0.0f : best;
    /* The key-down floor is never the lower one. */
    const kl_four_floats higher = {needed[1], needed[1], needed[1], needed[1]};
    const kl_four_floats lower = {needed[0], needed[0], needed[0], needed[0]};
    const kl_four_floats bases = {base, base, base, base};
    const kl_four_floats zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const kl_four_ints low_bits = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const kl_four_ints four = {4, 4, 4, 4};
    /* Four survivor places side by side, each below 2^16. */
    const uint64_t four_places = 0x0004000400040004u;
    const uint32_t count = beams->candidate_count;
    const uint32_t whole = count & ~3u;
    const keyloom_candidate *c = beams->candidates;
    kl_four_ints index = {0, 1, 2, 3};
    uint64_t places = 0x0003000200010000u;
    uint32_t n = 0;
    for (uint32_t i = 0; i < whole; i += 4, index += four, places += four_places) {
        kl_four_ints a, b, d, e;
        memcpy(&a, c + i, sizeof a);
        memcpy(&b, c + i + 1, sizeof b);
        memcpy(&d, c + i + 2, sizeof d);
        memcpy(&e, c + i + 3, sizeof e);
        const kl_four_floats scores = (kl_four_floats)__builtin_shufflevector(
            __builtin_shufflevector(a, b, 0, 4, 1, 5), __builtin_shufflevector(d, e, 0, 4, 1, 5), 0,
            1, 4, 5);
        /* The order key's score bits, as kl_wfst_order_key makes them. */
        const kl_four_ints bits = (kl_four_ints)((scores - bases) + zero);
        const kl_four_ints score_bits = bits ^ (~(bits >> 31) & low_bits);
        const kl_four_ints low_keys = __builtin_shufflevector(index, score_bits, 0, 4, 1, 5);
        const kl_four_ints high_keys = __builtin_shufflevector(index, score_bits, 2, 6, 3, 7);
        memcpy(keys + n, &low_keys, sizeof low_keys);
        memcpy(keys + n + 2, &high_keys, sizeof high_keys);
        const uint32_t above = kl_lane_mask((kl_four_ints)(scores >= higher));
        if (above == 0xF) {
            memcpy(survivors + n, &places, sizeof places);
            n += 4;
        } else {
            n = keep_four(c + i, i, above, kl_lane_mask((kl_four_ints)(scores >= lower)) & ~above,
                          survivors, keys, n);
        }
    }
    for (uint32_t i = whole; i < count; i++) {
        survivors[n] = (uint16_t)i;
        keys[n] = kl_wfst_order_key(c[i].score - base, i);
        n += (uint32_t)(c[i].score >= needed[is_down(&c[i])]);
    }
    return n;
}

/* A ranking score and a candidate index as one integer, larger for the one chosen first: the
 * higher score, then the lower index. */
static uint64_t rank_key(float score, uint16_t index)
{
    return ((uint64_t)kl_wfst_score_bits(score) << 32) |
           ((uint64_t)(uint16_t)(0xFFFFu - index) << 16);
}

/* The survivors grouped by node and sequence key. The members of each group with more than one
 * lie together, at first in candidate order, with copies of what a near-copy test compares, so
 * that the scan after each choice walks a few short arrays instead of the candidates and their
 * origins; a member chosen leaves its group's live places. */
#define RANK_PLACES (KL_WFST_CANDIDATES + 3)
typedef struct rank_groups {
    uint16_t table[GROUP_TABLE_SIZE];           /* group number + 1, 0 = empty */
    uint16_t group_of[KL_WFST_CANDIDATES];      /* per survivor, while grouping */
    uint64_t identity[KL_WFST_CANDIDATES];      /* per group: node and sequence key */
    uint16_t best_members[KL_WFST_CANDIDATES];  /* per group: candidate index, while grouping */
    uint16_t first_members[KL_WFST_CANDIDATES]; /* per group: candidate index */
    uint16_t last_members[KL_WFST_CANDIDATES];  /* per group: candidate index */
    uint16_t best_places[KL_WFST_CANDIDATES];   /* per group: place of the best member */
    float best_scores[KL_WFST_CANDIDATES];
    uint16_t start[KL_WFST_CANDIDATES]; /* per group: its first place */
    uint16_t size[KL_WFST_CANDIDATES];  /* per group: its members */
    uint8_t wanted[KL_WFST_CANDIDATES]; /* per group: 0, turns_wanted or pair_scored */
    uint16_t turns[KL_WFST_CANDIDATES]; /* the groups whose turns are wanted, in order */
    uint32_t count;
    /* Per place, with room for a last four read whole: */
    uint16_t member[RANK_PLACES]; /* candidate index */
    float rank[RANK_PLACES];      /* ranking score */
    int32_t age[RANK_PLACES];
    uint64_t char_start[RANK_PLACES]; /* the origin's char_start_frame */
    uint64_t last_mark[RANK_PLACES];  /* the origin's last_mark_frame */
} rank_groups;
/* The next place of a group not wanted: above every place. */
static const uint16_t unwanted_place = KL_WFST_CANDIDATES;

static uint64_t identity_of(const keyloom_candidate *c)
{
    return ((uint64_t)c->node << 32) | c->key;
}

/* Groups the survivors by node and sequence key, colliding pairs in groups of their own, so that
 * a near-copy test need not compare them; gives each survivor its own score as its ranking
 * score. */
static void form_groups(keyloom_wfst_beams *beams, const uint16_t *survivors, uint32_t count,
                        rank_groups *g)
{
    /* Counted in a local, which the stores into the groups cannot alias. */
    uint32_t groups = g->count;
    for (uint32_t j = 0; j < count; j++) {
        const uint16_t i = survivors[j];
        const keyloom_candidate *c = &beams->candidates[i];
        const uint64_t identity = identity_of(c);
        const float score = c->score;
        beams->rank_scores[i] = score;
        uint32_t index =
            (((uint32_t)c->node * group_node_multiplier) ^ c->key) * group_hash_multiplier >>
            group_index_shift;
        /* The next group is set up before the probe, so that an empty slot and a matching one
         * take one path: which of them a survivor finds is unpredictable. */
        g->identity[groups] = identity;
        g->size[groups] = 0;
        g->best_scores[groups] = -INFINITY;
        g->best_members[groups] = (uint16_t)i;
        g->first_members[groups] = (uint16_t)i;
        uint16_t entry;
        uint16_t group;
        for (;; index = (index + 1) & (GROUP_TABLE_SIZE - 1)) {
            entry = g->table[index];
            group = entry ? (uint16_t)(entry - 1) : (uint16_t)groups;
            if (g->identity[group] == identity)
                break;
        }
        g->table[index] = (uint16_t)(group + 1);
        groups += (uint32_t)!entry;
        const float held = g->best_scores[group];
        const uint16_t held_member = g->best_members[group];
        /* Without a branch: whether a member beats its group's best so far is unpredictable. */
        const uint16_t better = (uint16_t) - (uint16_t)(score > held);
        g->best_scores[group] = score > held ? score : held;
        g->best_members[group] = (uint16_t)(held_member ^ ((held_member ^ i) & better));
        g->last_members[group] = (uint16_t)i;
        g->size[group]++;
        g->group_of[j] = group;
    }
    g->count = groups;
}

/* Puts candidate i at a place, with what a near-copy test compares. */
static void put_member(rank_groups *g, uint32_t place, uint16_t i, const keyloom_candidate *c,
                       const keyloom_hypothesis *beam)
{
    g->member[place] = i;
    g->rank[place] = c->score;
    g->age[place] = c->age;
    g->char_start[place] = beam[c->origin].char_start_frame;
    g->last_mark[place] = beam[c->origin].last_mark_frame;
}

/* Lays the members of the wanted groups out group by group, in candidate order within each
 * group, and lists those groups; returns how many. */
static uint32_t place_members(const keyloom_wfst_beams *beams, const uint16_t *survivors,
                              uint32_t count, rank_groups *g)
{
    const keyloom_hypothesis *beam = beams->hypotheses;
    uint16_t next[KL_WFST_CANDIDATES];
    uint16_t at = 0;
    uint32_t turns = 0;
    for (uint32_t group = 0; group < g->count; group++) {
        const uint16_t wanted = (uint16_t) - (uint16_t)(g->wanted[group] == turns_wanted);
        g->turns[turns] = (uint16_t)group;
        turns += wanted & 1u;
        g->start[group] = at;
        g->best_places[group] = at;
        next[group] = (uint16_t)(unwanted_place ^ ((unwanted_place ^ at) & wanted));
        at = (uint16_t)(at + (g->size[group] & wanted));
    }
    /* The wanted survivors are listed first, without a branch on their group being wanted,
     * which is unpredictable. */
    uint16_t listed[KL_WFST_CANDIDATES];
    uint32_t placed = 0;
    for (uint32_t j = 0; j < count; j++) {
        listed[placed] = (uint16_t)j;
        placed += next[g->group_of[j]] != unwanted_place;
    }
    for (uint32_t l = 0; l < placed; l++) {
        const uint32_t j = listed[l];
        const uint16_t group = g->group_of[j];
        const uint16_t i = survivors[j];
        const keyloom_candidate *c = &beams->candidates[i];
        const uint16_t place = next[group]++;
        put_member(g, place, i, c, beam);
        /* Without a branch: which member is a group's best is unpredictable. */
        const uint16_t best = (uint16_t) - (uint16_t)(g->best_members[group] == i);
        const uint16_t held = g->best_places[group];
        g->best_places[group] = (uint16_t)(held ^ ((held ^ place) & best));
    }
    return turns;
}

/* A value lies within [low, low + span] when, counted up from low with wrap-around, it is at most
 * span. A window reaching below frame 0 wraps round to the top of the range, which no frame number
 * ever comes near, so it needs no clipping. */
static int within(uint64_t value, uint64_t low, uint64_t span)
{
    return value - low <= span;
}

/* Whether a member of age `age` whose origin's character started at `start` with its last mark at
 * `mark` is a near copy of one chosen, given the chosen one's values less the tolerance. */
static inline int near_copy(int32_t age, uint64_t start, uint64_t mark, int32_t low_age,
                            uint64_t low_start, uint64_t low_mark, uint32_t span)
{
    return (uint32_t)(age - low_age) <= span && within(start, low_start, span) &&
           within(mark, low_mark, span);
}

/* A group of two: its best member keeps its score, the other is ranked lower if a near copy of
 * it. */
static void score_pair(keyloom_wfst_beams *beams, const rank_groups *g, uint32_t group,
                       int32_t tolerance)
{
    const keyloom_hypothesis *beam = beams->hypotheses;
    const uint16_t best = g->best_members[group];
    const uint16_t first = g->first_members[group];
    const uint16_t other = best == first ? g->last_members[group] : first;
    const keyloom_candidate *b = &beams->candidates[best];
    const keyloom_candidate *o = &beams->candidates[other];
    const keyloom_hypothesis *bo = &beam[b->origin];
    const keyloom_hypothesis *oo = &beam[o->origin];
    if (near_copy(o->age, oo->char_start_frame, oo->last_mark_frame, b->age - tolerance,
                  bo->char_start_frame - (uint64_t)tolerance,
                  bo->last_mark_frame - (uint64_t)tolerance, 2 * (uint32_t)tolerance))
        beams->rank_scores[other] = o->score - near_copy_penalty;
}

typedef uint64_t two_frames __attribute__((vector_size(2 * sizeof(uint64_t))));
typedef uint16_t four_members __attribute__((vector_size(4 * sizeof(uint16_t))));

/* Per lane, whether the frame number at values[lane], counted up from low with wrap-around, is
 * at most span: the 64-bit difference has a zero high word and a low word at most span. */
static kl_four_ints frames_within(const uint64_t *values, two_frames low, kl_four_words span)
{
    two_frames front, back;
    memcpy(&front, values, sizeof front);
    memcpy(&back, values + 2, sizeof back);
    const kl_four_words a = (kl_four_words)(front - low);
    const kl_four_words b = (kl_four_words)(back - low);
    const kl_four_words low_words = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const kl_four_words high_words = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const kl_four_words zero = {0, 0, 0, 0};
    return (kl_four_ints)((low_words <= span) & (high_words == zero));
}

/* What a member must lie within to be a near copy of one chosen: the chosen one's values less
 * the tolerance, and twice the tolerance. */
typedef struct near_window {
    int32_t low_age;
    uint64_t low_start;
    uint64_t low_mark;
    uint32_t span;
} near_window;

/* From this many live places on, a scan goes four places at a time. Most scans are shorter,
 * and for them the four-wide setup and the final comparison of lanes cost more than going one
 * place at a time. */
static const uint32_t wide_scan = 8;

/* Ranks every near copy among the places [first, last) lower and returns the best place: the
 * highest score, the lowest candidate index among equals. */
static inline __attribute__((always_inline)) uint32_t scan_few(rank_groups *g, uint32_t first,
                                                               uint32_t last, const near_window *w)
{
    float *rank = g->rank;
    float best = KL_WFST_PRUNED;
    uint16_t best_member = no_member;
    uint32_t best_place = first;
    uint32_t penalty_bits;
    memcpy(&penalty_bits, &near_copy_penalty, sizeof penalty_bits);
    for (uint32_t p = first; p < last; p++) {
        /* Without a branch: whether a place is a near copy is unpredictable. Less 0 leaves a
         * score as it is. */
        const uint32_t near = ((uint32_t)(g->age[p] - w->low_age) <= w->span) &
                              within(g->char_start[p], w->low_start, w->span) &
                              within(g->last_mark[p], w->low_mark, w->span);
        const uint32_t bits = penalty_bits & -near;
        float penalty;
        memcpy(&penalty, &bits, sizeof penalty);
        const float r = rank[p] - penalty;
        rank[p] = r;
        /* A new best is rare once the scan is under way: a branch costs less than selecting. */
        if (r >= best && (r > best || g->member[p] < best_member)) {
            best = r;
            best_member = g->member[p];
            best_place = p;
        }
    }
    return best_place;
}

/* As scan_few, four places at a time without a branch: about two in three places are near
 * copies, in no foreseeable pattern. Each lane keeps its own best, and the four are compared at
 * the end; lanes past the live places neither change nor win. */
static uint32_t scan_many(rank_groups *g, uint32_t first, uint32_t last, const near_window *w)
{
    const kl_four_words spans = {w->span, w->span, w->span, w->span};
    const kl_four_ints low_ages = {w->low_age, w->low_age, w->low_age, w->low_age};
    const two_frames low_starts = {w->low_start, w->low_start};
    const two_frames low_marks = {w->low_mark, w->low_mark};
    const kl_four_floats penalties = {near_copy_penalty, near_copy_penalty, near_copy_penalty,
                                      near_copy_penalty};
    const kl_four_ints penalty = (kl_four_ints)penalties;
    const kl_four_ints lasts = {(int32_t)last, (int32_t)last, (int32_t)last, (int32_t)last};
    const kl_four_ints four = {4, 4, 4, 4};
    kl_four_floats best = {KL_WFST_PRUNED, KL_WFST_PRUNED, KL_WFST_PRUNED, KL_WFST_PRUNED};
    kl_four_ints best_member = {no_member, no_member, no_member, no_member};
    kl_four_ints best_place = {(int32_t)first, (int32_t)first, (int32_t)first, (int32_t)first};
    kl_four_ints place = {(int32_t)first, (int32_t)first + 1, (int32_t)first + 2,
                          (int32_t)first + 3};
    for (uint32_t p = first; p < last; p += 4, place += four) {
        kl_four_ints ages;
        kl_four_floats rank;
        four_members members;
        memcpy(&ages, g->age + p, sizeof ages);
        memcpy(&rank, g->rank + p, sizeof rank);
        memcpy(&members, g->member + p, sizeof members);
        const kl_four_ints live = place < lasts;
        const kl_four_ints near = live & (kl_four_ints)((kl_four_words)(ages - low_ages) <= spans) &
                                  frames_within(g->char_start + p, low_starts, spans) &
                                  frames_within(g->last_mark + p, low_marks, spans);
        rank -= (kl_four_floats)(penalty & near);
        memcpy(g->rank + p, &rank, sizeof rank);
        const kl_four_ints member = __builtin_convertvector(members, kl_four_ints);
        const kl_four_ints ahead = (kl_four_ints)(rank > best);
        const kl_four_ints tied = (kl_four_ints)(rank == best) & (member < best_member);
        const kl_four_ints better = live & (ahead | tied);
        best = better ? rank : best;
        best_member = better ? member : best_member;
        best_place = better ? place : best_place;
    }
    float top = best[0];
    int32_t top_member = best_member[0];
    uint32_t top_place = (uint32_t)best_place[0];
    for (uint32_t lane = 1; lane < 4; lane++) {
        if (best[lane] > top || (best[lane] == top && best_member[lane] < top_member)) {
            top = best[lane];
            top_member = best_member[lane];
            top_place = (uint32_t)best_place[lane];
        }
    }
    return top_place;
}

/* Takes the member at place `chosen` out of the live places [first, *end), the last live one
 * moving into its place, ranks every live near copy of it lower (age and character timing
 * within the tolerance; all members share node and sequence) and returns the best live place:
 * the highest score, the lowest candidate index among equals. */
static inline __attribute__((always_inline)) uint32_t
choose_after(rank_groups *g, uint32_t first, uint32_t *end, uint32_t chosen, int32_t tolerance)
{
    near_window w;
    w.span = 2 * (uint32_t)tolerance;
    w.low_age = g->age[chosen] - tolerance;
    w.low_start = g->char_start[chosen] - (uint64_t)tolerance;
    w.low_mark = g->last_mark[chosen] - (uint64_t)tolerance;

    const uint32_t last = --*end;
    g->member[chosen] = g->member[last];
    g->rank[chosen] = g->rank[last];
    g->age[chosen] = g->age[last];
    g->char_start[chosen] = g->char_start[last];
    g->last_mark[chosen] = g->last_mark[last];
    return last - first < wide_scan ? scan_few(g, first, last, &w) : scan_many(g, first, last, &w);
}

/* Every member of a wanted group takes the score it has when its group, choosing again and
 * again its best remaining member and ranking that member's near copies lower, comes to it. */
static void score_choices(keyloom_wfst_beams *beams, const uint16_t *survivors, uint32_t count,
                          rank_groups *g, int32_t tolerance)
{
    const uint32_t turns = place_members(beams, survivors, count, g);
    for (uint32_t t = 0; t < turns; t++) {
        const uint16_t group = g->turns[t];
        const uint32_t first = g->start[group];
        uint32_t end = first + g->size[group];
        uint32_t place = g->best_places[group];
        for (;;) {
            beams->rank_scores[g->member[place]] = g->rank[place];
            if (end - first == 1)
                break;
            place = choose_after(g, first, &end, place, tolerance);
        }
    }
}

/* The choice scores of the members of the groups of the wanted survivors, or with wanted NULL of
 * every group; every other survivor keeps its own score. */
static void score_groups(double time_scale, keyloom_slot *slot, const uint16_t *survivors,
                         uint32_t count, const uint16_t *wanted, uint32_t wanted_count)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    if (slot->search.acquisition_mode || beams->count <= 1) {
        for (uint32_t j = 0; j < count; j++)
            beams->rank_scores[survivors[j]] = beams->candidates[survivors[j]].score;
        return;
    }
    rank_groups groups;
    groups.count = 0;
    memset(groups.table, 0, sizeof groups.table);
    form_groups(beams, survivors, count, &groups);
    if (groups.count == count)
        return;
    /* A lone member is never penalised; a pair is scored on the spot. */
    const int32_t tolerance = nominal_to_frames(time_scale, near_copy_frames);
    uint32_t groups_wanted = 0;
    if (!wanted) {
        for (uint32_t group = 0; group < groups.count; group++) {
            if (groups.size[group] == 2)
                score_pair(beams, &groups, group, tolerance);
            groups.wanted[group] = groups.size[group] > 2 ? turns_wanted : 0;
            groups_wanted += groups.size[group] > 2;
        }
    } else {
        memset(groups.wanted, 0, groups.count);
        for (uint32_t w = 0; w < wanted_count; w++) {
            const uint16_t group = groups.group_of[wanted[w]];
            if (groups.wanted[group] || groups.size[group] == 1)
                continue;
            if (groups.size[group] == 2) {
                score_pair(beams, &groups, group, tolerance);
                groups.wanted[group] = pair_scored;
            } else {
                groups.wanted[group] = turns_wanted;
                groups_wanted++;
            }
        }
    }
    if (groups_wanted)
        score_choices(beams, survivors, count, &groups, tolerance);
}

void kl_wfst_choice_scores(double time_scale, keyloom_slot *slot, const uint16_t *survivors,
                           uint32_t count)
{
    score_groups(time_scale, slot, survivors, count, NULL, 0);
}

void kl_wfst_choice_scores_of(double time_scale, keyloom_slot *slot, const uint16_t *survivors,
                              uint32_t count, const uint16_t *wanted, uint32_t wanted_count)
{
    score_groups(time_scale, slot, survivors, count, wanted, wanted_count);
}

uint64_t kl_wfst_choice_key(const keyloom_wfst_beams *beams, uint16_t candidate)
{
    return rank_key(beams->rank_scores[candidate], candidate);
}

/* Puts the k-th largest (from 0) of n distinct keys at k, the larger ones before it and the
 * smaller ones after: Hoare's selection with the middle of three as the pivot. */
static void select_kth_largest(uint64_t *keys, uint32_t n, uint32_t k)
{
    uint32_t low = 0;
    uint32_t high = n - 1;
    while (low < high) {
        uint64_t a = keys[low], b = keys[low + (high - low) / 2], c = keys[high];
        uint64_t pivot = a > b ? (b > c ? b : (a > c ? c : a)) : (a > c ? a : (b > c ? c : b));
        uint32_t i = low, j = high;
        for (;;) {
            while (keys[i] > pivot)
                i++;
            while (keys[j] < pivot)
                j--;
            if (i >= j)
                break;
            uint64_t swap = keys[i];
            keys[i++] = keys[j];
            keys[j--] = swap;
        }
        /* keys[low .. j] >= pivot >= keys[j + 1 .. high], the pivot itself among them. */
        if (k <= j)
            high = j;
        else
            low = j + 1;
    }
}

/* The cut first sorts the survivors into bands of choice score below the highest, finds the band
 * the beam's last member lies in, and selects within that band only. Bands are this many to a
 * unit of score; those below the last band all fall in it. */
static const float cut_bands_per_unit = 4.0f;
#define CUT_BANDS 64u

uint32_t kl_wfst_keep_chosen(const keyloom_wfst_beams *beams, float best, const uint16_t *survivors,
                             uint32_t count, uint64_t *keys)
{
    if (count <= KL_WFST_BEAM)
        return count;
    /* A band is never lower for a higher score: every step is monotonic, and no choice score is
     * above the best. */
    uint8_t band_of[KL_WFST_CANDIDATES];
    uint16_t in_band[CUT_BANDS];
    /* Per band the survivors in it, linked from the last one; the first links to 0, read but not
     * followed. */
    uint16_t last_in[CUT_BANDS];
    uint16_t before[KL_WFST_CANDIDATES];
    memset(in_band, 0, sizeof in_band);
    memset(last_in, 0, sizeof last_in);
    for (uint32_t j = 0; j < count; j++) {
        const float below = (best - beams->rank_scores[survivors[j]]) * cut_bands_per_unit;
        const uint32_t band = below < (float)(CUT_BANDS - 1) ? (uint32_t)below : CUT_BANDS - 1;
        band_of[j] = (uint8_t)band;
        before[j] = last_in[band];
        last_in[band] = (uint16_t)j;
        in_band[band]++;
    }
    uint32_t last_band = 0;
    uint32_t above = 0;
    while (above + in_band[last_band] < KL_WFST_BEAM)
        above += in_band[last_band++];
    /* The survivor's place rides in the low bits a rank key leaves clear, below what orders it. */
    uint64_t band_keys[KL_WFST_CANDIDATES];
    const uint32_t n = in_band[last_band];
    uint32_t j = last_in[last_band];
    for (uint32_t m = 0; m < n; m++, j = before[j])
        band_keys[m] = rank_key(beams->rank_scores[survivors[j]], survivors[j]) | j;
    /* Those of the last band left out, after the selection's last kept one, go below it, with
     * the bands dropped whole. */
    const uint32_t last_kept = KL_WFST_BEAM - 1 - above;
    select_kth_largest(band_keys, n, last_kept);
    for (uint32_t m = last_kept + 1; m < n; m++)
        band_of[(uint16_t)band_keys[m]] = (uint8_t)(last_band + 1);
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; k++) {
        keys[kept] = keys[k];
        kept += (uint32_t)(band_of[k] <= last_band);
    }
    return kept;
}
