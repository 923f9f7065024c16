/*
 * Candidate ranking: chooses the next beam among a frame's candidates. Candidates are pruned by a
 * threshold below the frame's best; with several hypotheses in the beam the survivors are
 * grouped by the node they enter and the character sequence they carry, the groups take turns,
 * and a near copy of a member already taken is ranked lower, so that the beam stays diverse.
 */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

/* Pruning margins below the frame's best score: the tight one for key-down targets on a
 * strong-signal frame and for every candidate while acquiring. */
static const float margin_tight = 8.0f;
static const float margin_loose = 10.0f;
/* Ranking scores above this are real scores (pruned ones sit at KL_WFST_PRUNED). */
static const float rank_floor = -5e29f;
/* How much lower a near copy of a member already taken is ranked. */
static const float near_copy_penalty = 2.0f;
/* Timing tolerance of a near copy, in nominal frames. */
static const double near_copy_frames = 2.0;

static const uint32_t group_hash_multiplier = 0x9e3779b1u;
static const uint32_t group_node_multiplier = 2053u;
static const uint32_t group_index_shift = 22; /* 10-bit table index */
#define GROUP_TABLE_SIZE 1024u
static const uint16_t no_member = 0xFFFF;

static int32_t nominal_to_frames(double time_scale, double nominal_frames)
{
    int32_t frames = (int32_t)floor(nominal_frames / time_scale + 0.5);
    return frames < 1 ? 1 : frames;
}

static void apply_thresholds(keyloom_wfst_beams *beams, int acquiring, float best, int32_t strong)
{
    float tight = best - margin_tight;
    float loose = best - margin_loose;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        const keyloom_candidate *c = &beams->candidates[i];
        float needed = loose;
        if (acquiring || (strong && kl_wfst_nodes[c->node].tone == KL_WFST_TONE_DOWN))
            needed = tight;
        beams->rank_scores[i] = c->score >= needed ? c->score : KL_WFST_PRUNED;
    }
}

/* A ranking score and a candidate index as one integer, larger for the one chosen first: the
 * higher score (order-preserving bits, -0 taken as +0 as the float comparison does), then the
 * lower index. The low 16 bits are left for a group number. */
static uint64_t rank_key(float score, uint16_t index)
{
    float normal = score + 0.0f;
    uint32_t bits;
    memcpy(&bits, &normal, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ((uint64_t)bits << 32) | ((uint64_t)(uint16_t)(0xFFFFu - index) << 16);
}

static uint16_t index_of_key(uint64_t key)
{
    return (uint16_t)(0xFFFFu - (uint16_t)(key >> 16));
}

/* Sifts down a heap of distinct keys: the top is the largest key when flip is 0 and the smallest
 * when flip is all ones (comparing key ^ flip turns one order into the other). The larger child
 * is chosen by arithmetic, without a branch, as its side is unpredictable (a lone left child is
 * compared with itself); the branches left end the walk. */
static inline void heap_down(uint64_t *heap, uint32_t size, uint32_t position, uint64_t flip)
{
    uint64_t moving = heap[position];
    for (;;) {
        uint32_t child = 2 * position + 1;
        if (child >= size)
            break;
        uint64_t child_key = heap[child];
        uint32_t sibling = child + 1 < size ? child + 1 : child;
        uint64_t sibling_key = heap[sibling];
        uint32_t right = (sibling_key ^ flip) > (child_key ^ flip);
        child += right;
        child_key ^= (child_key ^ sibling_key) & (0 - (uint64_t)right);
        if ((child_key ^ flip) <= (moving ^ flip))
            break;
        heap[position] = child_key;
        position = child;
    }
    heap[position] = moving;
}

/* The heap whose top is the candidate chosen last (the smallest key). */
static void worst_heap_down(uint64_t *heap, uint32_t size, uint32_t position)
{
    heap_down(heap, size, position, UINT64_MAX);
}

static void worst_heap_up(uint64_t *heap, uint32_t position)
{
    uint64_t moving = heap[position];
    while (position > 0) {
        uint32_t parent = (position - 1) / 2;
        if (heap[parent] <= moving)
            break;
        heap[position] = heap[parent];
        position = parent;
    }
    heap[position] = moving;
}

/* The best KL_WFST_BEAM ranked candidates, best first: a bounded heap keeps the best seen so far
 * with the worst of them on top, then a heap sort lays them out. */
static uint32_t select_plain(keyloom_wfst_beams *beams)
{
    const float *rank = beams->rank_scores;
    uint64_t heap[KL_WFST_BEAM];
    uint32_t size = 0;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        if (rank[i] <= KL_WFST_PRUNED)
            continue;
        uint64_t key = rank_key(rank[i], (uint16_t)i);
        if (size < KL_WFST_BEAM) {
            heap[size] = key;
            worst_heap_up(heap, size++);
        } else if (key > heap[0]) {
            heap[0] = key;
            worst_heap_down(heap, size, 0);
        }
    }
    for (uint32_t end = size; end > 1; end--) {
        uint64_t worst = heap[0];
        heap[0] = heap[end - 1];
        heap[end - 1] = worst;
        worst_heap_down(heap, end - 1, 0);
    }
    for (uint32_t i = 0; i < size; i++)
        beams->selected[i] = index_of_key(heap[i]);
    return size;
}

/* A group's place in the heap as one integer: the rank key of its best member with the group
 * number below. A group is above another exactly when its key is larger, so the heap compares
 * integers without looking anything up. */
uint64_t kl_wfst_group_key(float best_score, uint16_t best_member, uint16_t group)
{
    return rank_key(best_score, best_member) | group;
}

uint16_t kl_wfst_group_of_key(uint64_t key)
{
    return (uint16_t)key;
}

void kl_wfst_group_heap_down(uint64_t *heap, uint32_t size, uint32_t position)
{
    heap_down(heap, size, position, 0);
}

/* Ranking score of a member already chosen: below every real and every pruned score, so that it
 * is neither penalised nor chosen again. */
static const float member_taken = -INFINITY;

/* The ranked candidates grouped by node and sequence key. Each group's members lie together in
 * candidate order, with copies of what a near-copy test compares, so that the rescan after each
 * choice walks a few short arrays instead of the candidates and their origins. */
typedef struct rank_groups {
    uint16_t table[GROUP_TABLE_SIZE];           /* group number + 1, 0 = empty */
    uint16_t group_of[KL_WFST_CANDIDATES];      /* per candidate, while grouping */
    uint16_t best_members[KL_WFST_CANDIDATES];  /* per group: candidate index, while grouping */
    uint16_t best_places[KL_WFST_CANDIDATES];   /* per group: place of the best member */
    float best_scores[KL_WFST_CANDIDATES];
    uint16_t start[KL_WFST_CANDIDATES]; /* per group: its first place */
    uint16_t size[KL_WFST_CANDIDATES];  /* per group: its places */
    uint16_t live[KL_WFST_CANDIDATES];  /* per group: members not yet chosen */
    uint64_t heap[KL_WFST_CANDIDATES];
    uint32_t count;
    /* Per place: */
    uint16_t member[KL_WFST_CANDIDATES]; /* candidate index */
    float rank[KL_WFST_CANDIDATES];      /* ranking score; member_taken once chosen */
    int32_t age[KL_WFST_CANDIDATES];
    uint64_t identity[KL_WFST_CANDIDATES];   /* node and sequence key */
    uint64_t char_start[KL_WFST_CANDIDATES]; /* the origin's char_start_frame */
    uint64_t last_mark[KL_WFST_CANDIDATES];  /* the origin's last_mark_frame */
} rank_groups;

/* Groups the ranked candidates by node and sequence key; returns how many were grouped. The hash
 * entry alone decides the group, so colliding node and key pairs share one. */
static uint32_t form_groups(const keyloom_wfst_beams *beams, rank_groups *g)
{
    const float *rank = beams->rank_scores;
    uint32_t grouped = 0;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        if (rank[i] <= KL_WFST_PRUNED)
            continue;
        const keyloom_candidate *c = &beams->candidates[i];
        uint32_t index =
            (((uint32_t)c->node * group_node_multiplier) ^ c->key) * group_hash_multiplier >>
            group_index_shift;
        uint16_t group;
        if (!g->table[index]) {
            group = (uint16_t)g->count++;
            g->table[index] = (uint16_t)(group + 1);
            g->size[group] = 0;
            g->best_members[group] = (uint16_t)i;
            g->best_scores[group] = rank[i];
        } else {
            group = (uint16_t)(g->table[index] - 1);
            if (rank[i] > g->best_scores[group]) {
                g->best_scores[group] = rank[i];
                g->best_members[group] = (uint16_t)i;
            }
        }
        g->group_of[i] = group;
        g->size[group]++;
        grouped++;
    }
    return grouped;
}

/* Lays the members out group by group, in candidate order within each group. */
static void place_members(const keyloom_wfst_beams *beams, rank_groups *g)
{
    const float *rank = beams->rank_scores;
    const keyloom_hypothesis *beam = beams->hypotheses[beams->current];
    uint16_t next[KL_WFST_CANDIDATES];
    uint16_t at = 0;
    for (uint32_t group = 0; group < g->count; group++) {
        g->start[group] = at;
        g->live[group] = g->size[group];
        next[group] = at;
        at = (uint16_t)(at + g->size[group]);
    }
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        if (rank[i] <= KL_WFST_PRUNED)
            continue;
        const keyloom_candidate *c = &beams->candidates[i];
        uint16_t group = g->group_of[i];
        uint16_t place = next[group]++;
        g->member[place] = (uint16_t)i;
        g->rank[place] = rank[i];
        g->age[place] = c->age;
        g->identity[place] = ((uint64_t)c->node << 32) | c->key;
        g->char_start[place] = beam[c->origin].char_start_frame;
        g->last_mark[place] = beam[c->origin].last_mark_frame;
        if (g->best_members[group] == i)
            g->best_places[group] = place;
    }
}

/* The closed window [centre - tolerance, centre + tolerance] of frame numbers, clipped at both
 * ends of the range. */
typedef struct frame_window {
    uint64_t low;
    uint64_t high;
} frame_window;

static frame_window window_around(uint64_t centre, uint64_t tolerance)
{
    frame_window w;
    w.low = centre >= tolerance ? centre - tolerance : 0;
    w.high = centre > UINT64_MAX - tolerance ? UINT64_MAX : centre + tolerance;
    return w;
}

static int within(uint64_t value, frame_window w)
{
    return value >= w.low && value <= w.high;
}

/* Ranks every near copy of the member at place `chosen` lower (same node and sequence, age and
 * character timing within the tolerance) and returns the group's best remaining place: the
 * highest score, the earliest member among equals. The age test comes first: it rules out most
 * members. */
static uint16_t rescan_group(rank_groups *g, uint16_t group, uint16_t chosen, int32_t tolerance)
{
    const uint64_t identity = g->identity[chosen];
    const int32_t low_age = g->age[chosen] - tolerance < 0 ? 0 : g->age[chosen] - tolerance;
    const uint32_t age_span = (uint32_t)(g->age[chosen] + tolerance - low_age);
    const frame_window start = window_around(g->char_start[chosen], (uint64_t)tolerance);
    const frame_window mark = window_around(g->last_mark[chosen], (uint64_t)tolerance);
    const uint32_t first = g->start[group];
    const uint32_t end = first + g->size[group];

    float *rank = g->rank;
    float best = KL_WFST_PRUNED;
    uint32_t best_place = first;
    for (uint32_t p = first; p < end; p++) {
        float r = rank[p];
        if ((uint32_t)(g->age[p] - low_age) <= age_span && r > rank_floor &&
            g->identity[p] == identity && within(g->char_start[p], start) &&
            within(g->last_mark[p], mark)) {
            r -= near_copy_penalty;
            rank[p] = r;
        }
        if (r > best) {
            best = r;
            best_place = p;
        }
    }
    return (uint16_t)best_place;
}

static uint32_t select_diverse(keyloom_wfst_beams *beams, rank_groups *g, uint32_t grouped,
                               double time_scale)
{
    int32_t tolerance = nominal_to_frames(time_scale, near_copy_frames);
    place_members(beams, g);
    uint32_t size = g->count;
    for (uint32_t i = 0; i < size; i++)
        g->heap[i] = kl_wfst_group_key(g->best_scores[i], g->best_members[i], (uint16_t)i);
    for (uint32_t position = size / 2; position-- > 0;)
        kl_wfst_group_heap_down(g->heap, size, position);

    uint32_t selected = 0;
    while (selected < KL_WFST_BEAM && size > 0) {
        uint16_t group = kl_wfst_group_of_key(g->heap[0]);
        uint16_t place = g->best_places[group];
        uint16_t chosen = g->member[place];
        beams->selected[selected++] = chosen;
        beams->rank_scores[chosen] = g->rank[place];
        g->rank[place] = member_taken;

        if (--g->live[group]) {
            uint16_t best = rescan_group(g, group, place, tolerance);
            g->best_places[group] = best;
            g->heap[0] = kl_wfst_group_key(g->rank[best], g->member[best], group);
        } else {
            g->heap[0] = g->heap[--size];
        }
        kl_wfst_group_heap_down(g->heap, size, 0);
    }

    /* The scores of the members left behind, penalties included. */
    for (uint32_t p = 0; p < grouped; p++)
        if (g->rank[p] != member_taken)
            beams->rank_scores[g->member[p]] = g->rank[p];
    return selected;
}

uint32_t kl_wfst_rank(double time_scale, keyloom_slot *slot, float best, int32_t strong)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    if (!beams->candidate_count)
        return 0;
    int acquiring = slot->search.acquisition_mode != 0;
    apply_thresholds(beams, acquiring, best, strong);

    if (acquiring || beams->count <= 1)
        return select_plain(beams);
    rank_groups groups;
    groups.count = 0;
    for (uint32_t i = 0; i < GROUP_TABLE_SIZE; i++)
        groups.table[i] = 0;
    uint32_t grouped = form_groups(beams, &groups);
    if (groups.count == grouped)
        return select_plain(beams);
    return select_diverse(beams, &groups, grouped, time_scale);
}
