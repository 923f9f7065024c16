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

/* The scores a candidate must reach: the tight one while acquiring or for a key-down target on a
 * strong-signal frame, else the loose one. */
typedef struct thresholds {
    float tight;
    float loose;
    int acquiring;
    int32_t strong;
} thresholds;

static thresholds thresholds_below(float best, int acquiring, int32_t strong)
{
    thresholds t = {best - margin_tight, best - margin_loose, acquiring, strong};
    return t;
}

static int survives(const keyloom_candidate *c, const thresholds *t)
{
    float needed = t->loose;
    if (t->acquiring || (t->strong && kl_wfst_nodes[c->node].tone == KL_WFST_TONE_DOWN))
        needed = t->tight;
    return c->score >= needed;
}

static void apply_thresholds(keyloom_wfst_beams *beams, int acquiring, float best, int32_t strong)
{
    const thresholds t = thresholds_below(best, acquiring, strong);
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        const keyloom_candidate *c = &beams->candidates[i];
        beams->rank_scores[i] = survives(c, &t) ? c->score : KL_WFST_PRUNED;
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

/* Leaves of a tournament: a power of two no smaller than the candidates. */
#define TOURNAMENT_LEAVES 512u
static_assert(TOURNAMENT_LEAVES >= KL_WFST_CANDIDATES, "a leaf for every candidate");

/* A knock-out tournament between distinct keys, the larger winning, which hands them out largest
 * first. Each inner node keeps the loser of the match below it, so that a new key at a leaf
 * replays only the matches on its own path, one comparison each and without a branch (which
 * side wins is unpredictable). A key of 0 is no player. */
typedef struct tournament {
    uint64_t losers[TOURNAMENT_LEAVES]; /* inner nodes 1 .. leaves - 1 */
    uint32_t leaves;
} tournament;

/* Plays every match between the count keys, leaf i holding keys[i]; returns the winner. */
static uint64_t tournament_start(tournament *t, const uint64_t *keys, uint32_t count)
{
    uint32_t leaves = 1;
    while (leaves < count)
        leaves *= 2;
    t->leaves = leaves;
    uint64_t winners[2 * TOURNAMENT_LEAVES];
    for (uint32_t i = 0; i < leaves; i++)
        winners[leaves + i] = i < count ? keys[i] : 0;
    for (uint32_t node = leaves; node-- > 1;) {
        const uint64_t left = winners[2 * node];
        const uint64_t right = winners[2 * node + 1];
        winners[node] = left > right ? left : right;
        t->losers[node] = left > right ? right : left;
    }
    return winners[1];
}

/* Puts key at a leaf in place of the one there and returns the new winner. */
static uint64_t tournament_replay(tournament *t, uint32_t leaf, uint64_t key)
{
    for (uint32_t node = (t->leaves + leaf) / 2; node >= 1; node /= 2) {
        const uint64_t other = t->losers[node];
        t->losers[node] = other > key ? key : other;
        key = other > key ? other : key;
    }
    return key;
}

/* The best KL_WFST_BEAM ranked candidates, best first. A candidate's key holds its leaf in the
 * low bits, so that the winner's leaf is known. */
static uint32_t select_plain(keyloom_wfst_beams *beams)
{
    const float *rank = beams->rank_scores;
    uint64_t keys[KL_WFST_CANDIDATES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        if (rank[i] <= KL_WFST_PRUNED)
            continue;
        keys[n] = rank_key(rank[i], (uint16_t)i) | n;
        n++;
    }
    tournament t;
    uint64_t top = tournament_start(&t, keys, n);
    uint32_t size = 0;
    while (size < KL_WFST_BEAM && top) {
        beams->selected[size++] = index_of_key(top);
        top = tournament_replay(&t, (uint16_t)top, 0);
    }
    return size;
}

/* A group's place in the turn-taking as one integer: the rank key of its best member with the
 * group number below. A group goes before another exactly when its key is larger, so the
 * tournament compares integers without looking anything up. */
uint64_t kl_wfst_group_key(float best_score, uint16_t best_member, uint16_t group)
{
    return rank_key(best_score, best_member) | group;
}

uint16_t kl_wfst_group_of_key(uint64_t key)
{
    return (uint16_t)key;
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
        g->best_places[group] = at;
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
        /* Without a branch: which member is a group's best is unpredictable. */
        g->best_places[group] = g->best_members[group] == i ? place : g->best_places[group];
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

/* The groups take turns by a tournament over their best remaining keys, a spent group leaving. */
static uint32_t select_diverse(keyloom_wfst_beams *beams, rank_groups *g, uint32_t grouped,
                               double time_scale)
{
    int32_t tolerance = nominal_to_frames(time_scale, near_copy_frames);
    place_members(beams, g);
    uint64_t keys[KL_WFST_CANDIDATES];
    for (uint32_t i = 0; i < g->count; i++)
        keys[i] = kl_wfst_group_key(g->best_scores[i], g->best_members[i], (uint16_t)i);
    tournament t;
    uint64_t top = tournament_start(&t, keys, g->count);

    uint32_t selected = 0;
    while (selected < KL_WFST_BEAM && top) {
        uint16_t group = kl_wfst_group_of_key(top);
        uint16_t place = g->best_places[group];
        uint16_t chosen = g->member[place];
        beams->selected[selected++] = chosen;
        beams->rank_scores[chosen] = g->rank[place];
        g->rank[place] = member_taken;

        uint64_t next = 0;
        if (--g->live[group]) {
            uint16_t best = rescan_group(g, group, place, tolerance);
            g->best_places[group] = best;
            next = kl_wfst_group_key(g->rank[best], g->member[best], group);
        }
        top = tournament_replay(&t, group, next);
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

uint32_t kl_wfst_take_survivors(keyloom_slot *slot, float best, int32_t strong)
{
    keyloom_wfst_beams *beams = &slot->search.beams;
    const thresholds t = thresholds_below(best, slot->search.acquisition_mode != 0, strong);
    uint32_t n = 0;
    for (uint32_t i = 0; i < beams->candidate_count; i++) {
        if (!survives(&beams->candidates[i], &t))
            continue;
        if (n == KL_WFST_BEAM)
            return 0;
        beams->selected[n++] = (uint16_t)i;
    }
    return n;
}
