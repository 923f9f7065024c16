/*
 * Records and cross-file functions of the keyloom stages, grouped by the source file that owns
 * them. Types come before the records that embed them: the channel slot embeds the per-channel
 * state of every stage, and the decoder handle owns the slots.
 */
#ifndef KEYLOOM_INTERNAL_H
#define KEYLOOM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "keyloom.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

struct keyloom_decoder;

/* Four 32-bit lanes worked on at once. */
typedef int32_t kl_four_ints __attribute__((vector_size(4 * sizeof(int32_t))));
typedef uint32_t kl_four_words __attribute__((vector_size(4 * sizeof(uint32_t))));
typedef float kl_four_floats __attribute__((vector_size(4 * sizeof(float))));

/* One bit per lane that is set (all bits) in a comparison's mask, lane 0 lowest: the sign bits,
 * which x86 gathers in one instruction. */
static inline uint32_t kl_lane_mask(kl_four_ints mask)
{
#if defined(__SSE__)
    return (uint32_t)_mm_movemask_ps((__m128)mask);
#else
    const kl_four_ints bit = {1, 2, 4, 8};
    const kl_four_ints set = mask & bit;
    return (uint32_t)(set[0] | set[1] | set[2] | set[3]);
#endif
}

/* The nominal frame, ms: the default hop at every sample rate. Time constants are counted in
 * nominal frames and turned into frames of a decoder by kl_frames. */
static constexpr double kl_nominal_frame_ms = 10.625;

/* ---- signal.cpp: sliding-window filters ---- */
/* Value slots of one filter at most. An extreme filter keeps two blocks of its window, so its
 * window is at most half of this; a moving average keeps one. The longest windows the decoder
 * uses are K(141) and K(111), 300 and 236 frames at the shortest allowed hop. */
#define KL_FILTER_CAPACITY 1024

/* A running maximum or minimum (kl_extreme) or a moving average (kl_average) over the last
 * `window` values; one record serves one of the two uses for its whole life. The values lie
 * apart from the record, so that a channel's filters can share one packed block. */
typedef struct keyloom_filter {
    float *values; /* kl_filter_values(window) slots, owned by the caller */
    float sum;     /* average: running sum */
    float pending; /* average: the value the next push replaces; extreme: running extreme of the
                      block */
    float compensation; /* average: compensation term of the running sum */
    int32_t window;     /* n, frames */
    int32_t index;      /* average: write index; extreme: write position */
    int32_t started;    /* extreme: the first value has been pushed */
} keyloom_filter;

/* The value slots a filter of this window needs, either use: 2 to KL_FILTER_CAPACITY. */
int32_t kl_filter_values(int32_t window);
/* Clears the filter and its kl_filter_values(window) values and sets its window to n frames: 1 to
 * KL_FILTER_CAPACITY / 2 for an extreme filter, 1 to KL_FILTER_CAPACITY for an average (values
 * outside are clamped to those bounds). */
void kl_filter_init(keyloom_filter *filter, float *values, int32_t window);
/* Pushes x; returns the maximum (want_max nonzero) or minimum of the last n values, x included.
 * The window starts filled with copies of its first value. A NaN value is ignored unless every
 * value of the window is NaN. */
float kl_extreme(keyloom_filter *filter, float x, int32_t want_max);
/* Pushes x; returns the mean of the last n values, x included; values not yet pushed count as 0.
 * The result is finite whenever every value inside the window is finite. */
float kl_average(keyloom_filter *filter, float x);

/* ---- statistics.cpp: timing statistics and speed ---- */
/* Element kinds of the timing model and of the code graph's nodes. */
enum {
    KL_KIND_DOT = 0,
    KL_KIND_DASH = 1,
    KL_KIND_ELEMENT_GAP = 2, /* between the elements of one character */
    KL_KIND_CHAR_GAP = 3,
    KL_KIND_WORD_GAP = 4
};
#define KL_KINDS        5
/* Elements re-estimated at once: seven marks and the seven gaps between them. */
#define KL_STATS_WINDOW 14

/* One observed element, built by the search from a settled element event. */
typedef struct keyloom_element {
    int32_t duration;        /* frames; positive for a mark, negative for a gap, 0 = no element */
    int32_t kind;            /* written by kl_classify */
    int32_t doubtful;        /* some frame of the element had a low signal level */
    uint64_t end_frame;      /* number of the element's last frame */
    double scores[KL_KINDS]; /* kind scores written by kl_classify, 0 for kinds not admissible */
} keyloom_element;

/* A channel's timing model: per kind, a log-normal law of the element's duration in nominal
 * frames (10.625 ms), learnt from the elements the search settles on. */
typedef struct keyloom_stats {
    double mu[KL_KINDS];            /* mean of ln(duration x s) */
    double prior[KL_KINDS];         /* prior means */
    double var[KL_KINDS];           /* variance of ln duration about mu */
    double cov[KL_KINDS][KL_KINDS]; /* covariance of the uncertainty of mu */
    double wpm;                     /* cached speed, words per minute */
    keyloom_element window[KL_STATS_WINDOW];
    int32_t count;           /* elements in window, 0 to KL_STATS_WINDOW */
    int32_t acquiring;       /* from creation until released or first re-estimated */
    int32_t changed;         /* mu or var changed; cleared by kl_wfst_durations */
    int32_t converged;       /* the model is trusted */
    int32_t marks_seen;      /* saturates at 3 */
    int32_t acquire_count;   /* elements observed while acquiring, saturates at 256 */
    int32_t quick_locked;    /* the quick speed lock has fired */
    uint64_t last_end_frame; /* end_frame of the newest element observed */
} keyloom_stats;

struct keyloom_slot;

/* Starts a channel's model: built-in priors, shifted to the configured speed when config->wpm is
 * above 0 (5 to 80 WPM). */
void kl_stats_init(const keyloom_config *config, keyloom_stats *stats);
/* The model's speed in words per minute. */
double kl_speed(const keyloom_stats *stats);
/* Weighted density of a duration (nominal frames, above 0) under a kind (0 to 4). */
double kl_score(const keyloom_stats *stats, int32_t kind, double duration);
/* Sets element->kind and element->scores from the model; scale is the decoder's time scale s. */
void kl_classify(const keyloom_stats *stats, keyloom_element *element, double scale);
/* Learns from one settled element of the slot's channel (elements arrive oldest first). */
void kl_stats_observe(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                      const keyloom_element *element);
/* Observes elements[n - 1] down to elements[0]; then, when final is nonzero and the model is
 * still acquiring, runs the release check. elements may be null when n is 0. */
void kl_stats_commit(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                     const keyloom_element *elements, int32_t n, int32_t final);
/* Ends acquisition once the channel has been quiet for K(75) frames or 256 elements were
 * counted, provided three marks were seen (or one on a pinned channel). */
void kl_stats_release(const struct keyloom_decoder *decoder, struct keyloom_slot *slot);

#define KL_CACHE_LINE 64 /* bytes */

/* ---- wfst_graph.cpp: the Morse code graph ---- */
/* Every channel's beam search walks one fixed graph: a node is an element being keyed or a pause
 * after a prefix of a Morse code; the edges leaving a pause carry the character it completed. */
#define KL_WFST_NODES     256
#define KL_WFST_EDGES     831 /* edges in use */
#define KL_WFST_EDGE_ROWS 832 /* rows of the edge table; the last one is all zero */
#define KL_WFST_SYMBOLS   50
/* Frames a hypothesis is counted in one node; ages stop there. */
#define KL_WFST_AGES      2048

/* Node kinds: the timing model's element kinds, and the root, idle before the first element and
 * after a word gap. */
enum { KL_WFST_KIND_ROOT = KL_KIND_WORD_GAP + 1 };
/* The row of the duration table whose age 0 holds the root's durations: one whose kind is never
 * a short dash. */
enum { KL_WFST_ROOT_ROW = KL_KIND_DOT };

enum { KL_WFST_TONE_ROOT = 0, KL_WFST_TONE_DOWN = 1, KL_WFST_TONE_UP = 2 };

/* Edge target classes: the frame's key-down evidence counts only on edges into a dot or dash. */
enum { KL_WFST_CLASS_DOT = 0, KL_WFST_CLASS_DASH = 1, KL_WFST_CLASS_PAUSE = 2 };

/* Symbol 0 is no character, symbol 1 ("*") an unrecognised one; no code spells either. */
enum { KL_WFST_SYMBOL_NONE = 0, KL_WFST_SYMBOL_UNKNOWN = 1 };

typedef struct keyloom_wfst_node {
    uint16_t first_edge; /* index of the node's first edge; the self-loop always comes first */
    uint16_t edge_count; /* 1 to 4 consecutive edges */
    uint16_t symbol;     /* character the node's code prefix spells, 0 when none */
    uint8_t tone;        /* KL_WFST_TONE_* */
    uint8_t kind;        /* KL_WFST_KIND_* */
} keyloom_wfst_node;

typedef struct keyloom_wfst_edge {
    uint16_t target;
    uint8_t target_class; /* min(kind of the target, 2) */
    uint16_t symbol;      /* character emitted when the edge is taken, 0 when none */
    float weight;         /* log prior of the transition */
} keyloom_wfst_edge;

/* A node's edges laid out for scoring them together, lane i for its edge i (the self-loop in lane
 * 0); lanes past its edges weigh -infinity, which no extension survives. With them, what the
 * expansion reads of the node and of its edges, so that one cache line holds all of it. */
#define KL_WFST_LANES 4
typedef struct keyloom_wfst_lanes {
    alignas(KL_CACHE_LINE) float weight[KL_WFST_LANES];
    uint32_t down[KL_WFST_LANES];  /* all bits set for an edge into a dot or dash, else 0 */
    uint32_t state[KL_WFST_LANES]; /* the (node, age) state the edge enters if it leaves the node */
    uint8_t target[KL_WFST_LANES];
    uint8_t symbol[KL_WFST_LANES]; /* as in the edge, below KL_WFST_SYMBOLS */
    uint16_t first_edge;
    uint8_t duration_row; /* the node's kind; KL_WFST_ROOT_ROW for the root */
} keyloom_wfst_lanes;

/* A (node, age) state as one number. An edge that leaves its node enters the root at age 0 and
 * any other node at age 1. */
#define KL_WFST_STATE(node, age) ((uint32_t)(node) * (KL_WFST_AGES + 1) + (uint32_t)(age))

/* The read-only tables: KL_WFST_NODES nodes, KL_WFST_EDGE_ROWS edges, KL_WFST_SYMBOLS texts,
 * KL_WFST_NODES lanes. */
extern const keyloom_wfst_node *const kl_wfst_nodes;
extern const keyloom_wfst_edge *const kl_wfst_edges;
extern const keyloom_wfst_lanes *const kl_wfst_lanes;
extern const char *const kl_wfst_symbols[KL_WFST_SYMBOLS];

/* Text of a symbol; "*" for 0 and for any index above 49. Inline: the lattice and word stages
 * ask for it per character they handle. */
static inline const char *kl_wfst_text(uint16_t symbol)
{
    if (symbol >= KL_WFST_SYMBOL_UNKNOWN && symbol < KL_WFST_SYMBOLS)
        return kl_wfst_symbols[symbol];
    return kl_wfst_symbols[KL_WFST_SYMBOL_UNKNOWN];
}
/* 1 when the built-in tables hold the graph's invariants, else 0. */
int kl_wfst_graph_valid(void);
/* The same check on any pair of tables (KL_WFST_NODES nodes, KL_WFST_EDGE_ROWS edges). */
int kl_wfst_graph_check(const keyloom_wfst_node *nodes, const keyloom_wfst_edge *edges);

/* ---- wfst_durations.cpp: element duration model ---- */
/* Survival values cached per kind, indexed by age modulo this. */
#define KL_SURVIVAL_CACHE 64

typedef struct keyloom_survival_entry {
    uint32_t tag; /* generation x 4096 + age of the cached value */
    double value;
} keyloom_survival_entry;

/* The per-frame log probabilities of staying in a graph node one more frame and of leaving it,
 * side by side so that one read gives both. */
typedef struct keyloom_duration_step {
    float stay;
    float leave;
} keyloom_duration_step;

/* The duration table holds its entries in blocks of KL_WFST_DURATION_BLOCK ages of one kind, one
 * cache line each, the kinds' blocks of the same ages side by side: a beam reads entries of every
 * kind at mostly young ages, which so lie on few lines and one or two pages. */
#define KL_WFST_DURATION_BLOCK 8
#define KL_WFST_DURATION_STEPS                                                                     \
    (((KL_WFST_AGES + KL_WFST_DURATION_BLOCK) / KL_WFST_DURATION_BLOCK) * KL_KINDS *               \
     KL_WFST_DURATION_BLOCK)

/* Per-frame log probabilities of staying in a graph node of each kind at each age, or leaving
 * it, computed lazily from the timing model's log-normal duration laws. */
typedef struct keyloom_wfst_durations {
    double sigma[KL_KINDS];        /* square root of the variance in use */
    double mean[KL_KINDS];         /* mu last taken from the timing model */
    double variance[KL_KINDS];     /* variance last taken (after the floor) */
    int32_t valid;                 /* mean and variance have been taken */
    uint32_t generation[KL_KINDS]; /* 1 to 0xfffff; a new one invalidates the kind's cache */
    keyloom_survival_entry survival_cache[KL_KINDS][KL_SURVIVAL_CACHE];
    uint16_t last_age[KL_KINDS]; /* age of last_survival, 0xFFFF none */
    double last_survival[KL_KINDS];
    /* Per kind and age, placed by kl_wfst_duration_index; an entry still to be made has a stay of
     * 0, which no made one has (it is at most ln(1 - 1e-6)), so that the read that fetches an entry
     * also tells whether it is valid, and a table of zeros has none made. Age 0, which only the
     * root has, holds for kind KL_WFST_ROOT_ROW the root's own: idling one more frame at the root,
     * or leaving it, so that every node's entry is read alike. */
    alignas(KL_CACHE_LINE) keyloom_duration_step steps[KL_WFST_DURATION_STEPS];
    uint16_t made_ages[KL_KINDS]; /* per kind no entry above this age was made since clearing */
    float idle_threshold; /* key-down probability below which an idle root cannot start a dot */
    float dah_frames;     /* mean dash length, frames */
    /* Per kind how many ages, from 0, lie below dah_frames for a dash (none for the other kinds): a
     * dash younger than that is a short one. */
    int32_t short_dash_ages[KL_KINDS];
    float gap_limit; /* 2.25 mean element gaps, frames */
} keyloom_wfst_durations;

static_assert(KL_WFST_DURATION_BLOCK * sizeof(keyloom_duration_step) == KL_CACHE_LINE,
              "a block of ages must fill one cache line");

/* Where the entry of a kind (0 to 4) and age (0 to KL_WFST_AGES) lies in the duration table. */
static inline uint32_t kl_wfst_duration_index(uint32_t kind, uint32_t age)
{
    /* ((age / block) x kinds + kind) x block + age % block, in fewer operations. */
    const uint32_t block_start = age & ~(uint32_t)(KL_WFST_DURATION_BLOCK - 1);
    return age + (KL_KINDS - 1) * block_start + kind * KL_WFST_DURATION_BLOCK;
}

/* ln P(D > (age + 0.5) x s) for an element of the kind (0 to 4) whose duration D in nominal frames
 * follows the timing model; age 0 to KL_WFST_AGES. */
double kl_wfst_survival_at(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                           int32_t kind, int32_t age);
/* Makes the entry of kind and age valid; kind 0 to 4, age 0 to KL_WFST_AGES (age 0, the root's,
 * is left alone). */
void kl_wfst_prepare_duration(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                              int32_t kind, int32_t age);
/* Whether the entry of kind and age is valid already (kind 0 to 4, age 1 to KL_WFST_AGES): the
 * common case, checked where the tables are read without a call. */
static inline int kl_wfst_duration_ready(const keyloom_wfst_durations *d, uint32_t kind,
                                         uint32_t age)
{
    return d->steps[kl_wfst_duration_index(kind, age)].stay != 0.0f;
}
/* Takes the timing model's means and variances, invalidates the kinds whose parameters changed,
 * and clears the model's changed flag. */
void kl_wfst_durations(const struct keyloom_decoder *decoder, struct keyloom_slot *slot);
/* Sets root and idle_threshold, which depend only on the time scale. */
void kl_wfst_root_durations(const struct keyloom_decoder *decoder, struct keyloom_slot *slot);

/* ---- wfst_history.cpp: event history store ---- */
/* The hypotheses' element and character chains are persistent lists of events in a fixed pool per
 * channel: equal events with equal pasts are stored once, and a mark-and-sweep collection reclaims
 * what no hypothesis of the beam reaches any more. */
#define KL_WFST_HISTORY         4096 /* pool entries; id 0 is the empty chain and never handed out */
#define KL_WFST_EVENT_SLOTS     8192 /* hash slots, at least twice the pool */
#define KL_WFST_EVENT_SLOT_BITS 13   /* a hash slot's index */
#define KL_WFST_EVENT_ID_BITS   12   /* an id, below KL_WFST_HISTORY, in a hash slot */
/* Free ids guaranteed before a frame: a new hypothesis interns at most two events. */
#define KL_WFST_RESERVE         (2 * KL_WFST_BEAM)
/* Character interns the store remembers the ids of, a power of two: a frame's are about a dozen,
 * and more than this is rare. */
#define KL_WFST_CHARACTER_LOG   64

/* An event's content, compared and hashed; 32 bytes, so that one never straddles two cache
 * lines. Where it sits in its chains is in the store's links, apart, so that the walks along a
 * chain read 4 bytes per event. */
typedef struct keyloom_event {
    uint64_t start_frame; /* element: first frame; character: first key-down frame */
    uint64_t end_frame;   /* element: last frame; character: last key-down frame */
    float space_prob;     /* character: -1 still to compute, 2 final, else P(word space follows) */
    float score;          /* character: search score gained since the previous character */
    int32_t length;       /* element: frames, + down, - up; character: key-up frames after it */
    uint8_t symbol;       /* character: index into kl_wfst_symbols, below KL_WFST_SYMBOLS */
    uint8_t doubtful;     /* 1 when a frame carried the low-level flag */
    uint8_t is_symbol;    /* 0 element event, 1 character event */
    uint8_t tag;          /* character: graph node the emitting edge entered; set by the store and
                             counts in identity */
} keyloom_event;
static_assert(KL_WFST_SYMBOLS <= 0x100, "a symbol must fit in an event");

/* Lengths an event stores are capped so that they fit its signed 32-bit field. */
static inline int32_t kl_wfst_capped_length(uint64_t frames)
{
    const uint64_t limit = 0x1fffffff;
    return (int32_t)(frames < limit ? frames : limit);
}

/* A character event's word-space probability while it is still to be computed, and once a long
 * pause or the end of the input has closed the character's word. */
static const float kl_space_unknown = -1.0f;
static const float kl_space_final = 2.0f;

/* A character event: the character keyed from start_frame to end_frame (its first and last
 * key-down frames) and followed by length key-up frames, with its word-space probability, the
 * search score it gained and whether a frame of it carried the low-level flag. Inline, as the
 * beam makes one for every extension that completes a character. */
static inline void kl_wfst_character_event(keyloom_event *event, uint64_t start_frame,
                                           uint64_t end_frame, float space_prob, float score,
                                           int32_t length, uint8_t symbol, uint8_t doubtful)
{
    memset(event, 0, sizeof *event);
    event->start_frame = start_frame;
    event->end_frame = end_frame;
    event->space_prob = space_prob;
    event->score = score;
    event->length = length;
    event->symbol = symbol;
    event->doubtful = doubtful;
    event->is_symbol = 1;
}

/* Where an event sits in its chains. */
typedef struct keyloom_event_link {
    uint16_t parent; /* previous event of the chain, 0 for none */
    uint16_t depth;  /* events from the chain's start to this one; 0 marks a free entry */
} keyloom_event_link;

typedef struct keyloom_event_store {
    alignas(KL_CACHE_LINE) keyloom_event events[KL_WFST_HISTORY]; /* two to a cache line */
    keyloom_event_link links[KL_WFST_HISTORY];
    /* Freed ids, the next to hand out on top: a stack, so that taking one reads no freed entry. */
    uint16_t free_ids[KL_WFST_HISTORY];
    uint8_t marked[KL_WFST_HISTORY]; /* reachability mark, set only during a collection */
    /* Open addressing with linear probing: a slot holds an event's id and, above it, a few more
     * bits of its hash, so that a lookup compares only the events whose bits match; 0 = empty. */
    uint16_t slots[KL_WFST_EVENT_SLOTS];
    uint16_t used_slots[KL_WFST_EVENT_SLOTS]; /* indexes of the slots in use */
    uint32_t used_slot_count;
    uint32_t free_count;        /* ids not in use */
    uint32_t free_top;          /* freed ids on the stack */
    uint32_t next_unused;       /* next never-used id */
    uint32_t highest;           /* highest id in use, 0 = none; bounds every sweep */
    uint32_t character_interns; /* character events interned, found or new, counting on from
                                   the channel slot's creation, a new search included */
    /* The ids the latest character interns gave, intern n's at n modulo KL_WFST_CHARACTER_LOG;
     * the entry at character_interns is overwritten by any intern, so the last
     * KL_WFST_CHARACTER_LOG - 1 are kept. */
    uint16_t character_log[KL_WFST_CHARACTER_LOG];
    uint32_t collections; /* collections and emptyings, counting on likewise: events
                             change parents or ids change events only then */
} keyloom_event_store;

struct keyloom_search;
struct keyloom_slot;

/* Id of the event with this content (every field of *content but its tag), parent and tag,
 * existing or new. Needs free_count above 0, which kl_wfst_reserve guarantees. */
uint16_t kl_wfst_intern(keyloom_event_store *store, uint16_t parent, const keyloom_event *content,
                        uint8_t tag);
/* An event's hash: the top bits of a mixed word, those of its home slot above those its slot
 * keeps. Equal events (as the store compares them) hash alike; nothing else depends on the hash,
 * which is why it may be cheap. It reads an event as words: its two floats without their sign
 * bits (+0.0 and -0.0 compare equal), and its length with the bytes after it, the last of which,
 * its own tag, is left out. */
#define KL_WFST_EVENT_KEPT_BITS (16 - KL_WFST_EVENT_ID_BITS)
static_assert(offsetof(keyloom_event, score) == offsetof(keyloom_event, space_prob) + 4 &&
                  offsetof(keyloom_event, tag) == offsetof(keyloom_event, length) + 7,
              "an event's floats, and its length to its tag, must be adjacent");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "an event's words are read little-endian");
/* The hash of an event given as those words. An event being made hashes from the values at hand:
 * its words read back from the fields just stored, one store each, would wait for the stores. */
static inline uint32_t kl_wfst_event_hash_words(uint64_t start_frame, uint64_t end_frame,
                                                uint64_t floats, uint64_t rest, uint16_t parent)
{
    const uint64_t golden = 0x9e3779b97f4a7c15ull, mix = 0xff51afd7ed558ccdull;
    const uint64_t unsigned_floats = 0x7fffffff7fffffffull;
    floats &= unsigned_floats;
    uint64_t h = start_frame ^ (end_frame * golden) ^ (rest << 32 | rest >> 32) ^
                 (floats << 20 | floats >> 44) ^ (uint64_t)parent << 40;
    return (uint32_t)((h * mix) >> (64 - KL_WFST_EVENT_SLOT_BITS - KL_WFST_EVENT_KEPT_BITS));
}
/* The word of an event's floats, and that of its length and the bytes after it, its tag last. */
static inline uint64_t kl_wfst_event_floats(float space_prob, float score)
{
    uint32_t low, high;
    memcpy(&low, &space_prob, sizeof low);
    memcpy(&high, &score, sizeof high);
    return (uint64_t)high << 32 | low;
}
static inline uint64_t kl_wfst_event_rest(int32_t length, uint8_t symbol, uint8_t doubtful,
                                          uint8_t is_symbol, uint8_t tag)
{
    return (uint64_t)(uint32_t)length | (uint64_t)symbol << 32 | (uint64_t)doubtful << 40 |
           (uint64_t)is_symbol << 48 | (uint64_t)tag << 56;
}
static inline uint32_t kl_wfst_event_hash(const keyloom_event *content, uint16_t parent,
                                          uint8_t tag)
{
    const uint32_t tag_shift = 56;
    uint64_t floats, rest;
    memcpy(&floats, &content->space_prob, sizeof floats);
    memcpy(&rest, &content->length, sizeof rest);
    rest = (rest & ~(0xffull << tag_shift)) | (uint64_t)tag << tag_shift;
    return kl_wfst_event_hash_words(content->start_frame, content->end_frame, floats, rest, parent);
}
static_assert(1u << KL_WFST_EVENT_SLOT_BITS == KL_WFST_EVENT_SLOTS,
              "a slot index must cover the slots");

/* Starts loading what interning an event of this hash and parent looks at first, so that
 * interning a batch of events waits for memory once rather than once per event. Inline, as the
 * beam calls it for every event it makes. */
static inline void kl_wfst_prefetch(const keyloom_event_store *store, uint32_t hash,
                                    uint16_t parent)
{
    __builtin_prefetch(&store->slots[hash >> KL_WFST_EVENT_KEPT_BITS]);
    /* A new event takes its depth from its parent, and its id from the top of the stack. */
    __builtin_prefetch(&store->links[parent]);
    __builtin_prefetch(&store->free_ids[store->free_top ? store->free_top - 1 : 0]);
}

/* A hash's slots: the home slot its probe starts at, and the entry it fills, its kept bits above
 * an event's id. */
#define KL_WFST_EVENT_ID_MASK ((1u << KL_WFST_EVENT_ID_BITS) - 1)
static_assert(KL_WFST_HISTORY <= 1u << KL_WFST_EVENT_ID_BITS, "an id must fit in a slot");
static_assert(2 * KL_WFST_HISTORY <= KL_WFST_EVENT_SLOTS, "probes must stay short");
static inline uint32_t kl_wfst_home_slot(uint32_t hash)
{
    return hash >> KL_WFST_EVENT_KEPT_BITS;
}

static inline uint16_t kl_wfst_slot_entry(uint32_t hash, uint32_t id)
{
    const uint32_t kept = hash & ((1u << KL_WFST_EVENT_KEPT_BITS) - 1);
    return (uint16_t)(kept << KL_WFST_EVENT_ID_BITS | id);
}

static inline void kl_wfst_fill_slot(keyloom_event_store *store, uint32_t slot, uint16_t entry)
{
    store->slots[slot] = entry;
    store->used_slots[store->used_slot_count++] = (uint16_t)slot;
}

/* Floats compare as floats: +0.0 matches -0.0 and a NaN matches nothing. */
static inline int kl_wfst_same_event(const keyloom_event *event, uint16_t event_parent,
                                     const keyloom_event *content, uint16_t parent, uint8_t tag)
{
    return event_parent == parent && event->tag == tag &&
           event->start_frame == content->start_frame && event->end_frame == content->end_frame &&
           event->length == content->length && event->symbol == content->symbol &&
           event->doubtful == content->doubtful && event->is_symbol == content->is_symbol &&
           event->space_prob == content->space_prob && event->score == content->score;
}

/* kl_wfst_intern with the hash of the same content, parent and tag.
 * Inline, as the beam interns every event it makes. */
static inline uint16_t kl_wfst_intern_in(keyloom_event_store *store, uint32_t hash, uint16_t parent,
                                         const keyloom_event *content, uint8_t tag)
{
    /* Written whatever the kind, without a branch: an element's entry is the oldest one. */
    uint16_t *logged =
        &store->character_log[store->character_interns & (KL_WFST_CHARACTER_LOG - 1)];
    store->character_interns += content->is_symbol;
    const uint16_t entry = kl_wfst_slot_entry(hash, 0);
    uint32_t slot = kl_wfst_home_slot(hash);
    for (uint16_t found; (found = store->slots[slot]) != 0;
         slot = (slot + 1) & (KL_WFST_EVENT_SLOTS - 1)) {
        uint32_t id = found & KL_WFST_EVENT_ID_MASK;
        if ((found & ~KL_WFST_EVENT_ID_MASK) == entry &&
            kl_wfst_same_event(&store->events[id], store->links[id].parent, content, parent, tag)) {
            *logged = (uint16_t)id;
            return (uint16_t)id;
        }
    }

    /* The reserve before every frame keeps the pool from running dry; should it ever, the event
     * is lost (the empty chain) rather than written past the pool. */
    if (!store->free_count) {
        *logged = 0;
        return 0;
    }
    uint32_t id = store->free_top ? store->free_ids[--store->free_top] : store->next_unused++;
    store->free_count--;
    if (id > store->highest)
        store->highest = id;

    keyloom_event *event = &store->events[id];
    *event = *content;
    event->tag = tag;
    /* Its mark is clear: the sweep clears every mark it finds. */
    store->links[id].parent = parent;
    store->links[id].depth = (uint16_t)(store->links[parent].depth + 1);
    /* The stored event hashes as its content did, and the probe ended at an empty slot. */
    kl_wfst_fill_slot(store, slot, (uint16_t)(entry | id));
    *logged = (uint16_t)id;
    return (uint16_t)id;
}

/* Frees every event no hypothesis of the current beam reaches, and lowers the depths of the
 * surviving element and character events by the given offsets (their cut-off prefix). */
void kl_wfst_collect(struct keyloom_search *search, uint32_t element_offset,
                     uint32_t character_offset);
/* Where the chains are cut off their settled or committed start: the events that lose their
 * parent. Cutting inside the collection spares a separate pass over the pool. */
typedef struct keyloom_chain_cut {
    uint16_t element_parent;     /* element events whose parent is this one; 0 none */
    uint16_t character_node;     /* character events whose parent lattice_map maps to this node */
    int32_t cut_characters;      /* character_node is in use */
    const uint16_t *lattice_map; /* node of each event id, when cut_characters is set */
} keyloom_chain_cut;
/* Cuts the chains as *cut says and then collects as kl_wfst_collect does: the same as clearing
 * the parents of those events first. */
void kl_wfst_collect_cut(struct keyloom_search *search, uint32_t element_offset,
                         uint32_t character_offset, const keyloom_chain_cut *cut);
/* Leaves at least KL_WFST_RESERVE free ids, settling or committing history when it must. */
void kl_wfst_reserve(struct keyloom_decoder *decoder, struct keyloom_slot *slot);
/* Empties the store and puts one root hypothesis in the beam. */
void kl_wfst_reset_search_state(struct keyloom_search *search);

/* ---- wfst_rank.cpp: candidate ranking ---- */
/* A ranking score below every real one. */
#define KL_WFST_PRUNED (-1e30f)

/* A score's bits, ordered as the scores are (-0 taken as +0 as the float comparison does). */
static inline uint32_t kl_wfst_score_bits(float score)
{
    float normal = score + 0.0f;
    uint32_t bits;
    memcpy(&bits, &normal, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

/* A score and an index as one integer, smaller for the one placed first: the higher score, then
 * the lower index. The score is finite. */
static inline uint64_t kl_wfst_order_key(float score, uint32_t index)
{
    return ((uint64_t)~kl_wfst_score_bits(score) << 32) | index;
}

/* The score a candidate must reach to survive, into needed[0] for a pause target and needed[1]
 * for a key-down one. best: the frame's highest candidate score; strong: the frame is a
 * strong-signal frame. */
void kl_wfst_survival_floors(float best, int acquiring, int strong, float *needed);
/* The candidates of the frame that pass their thresholds, in candidate order into survivors (room
 * for every candidate), and into keys each one's order key: its score (out of acquisition
 * relative to best) and its candidate index; returns how many. best: the frame's highest
 * candidate score; strong: the frame is a strong-signal frame. */
uint32_t kl_wfst_survivors(struct keyloom_slot *slot, float best, int32_t strong,
                           uint16_t *survivors, uint64_t *keys);
/* Sets the survivors' rank_scores to the score each has when the ranking chooses it, should it
 * come to it: the ranking chooses in descending order of these alone, a beam's worth at most.
 * time_scale: the decoder's s. */
void kl_wfst_choice_scores(double time_scale, struct keyloom_slot *slot, const uint16_t *survivors,
                           uint32_t count);
/* After kl_wfst_choice_scores: the key of a surviving candidate's choice score, larger for the
 * one chosen first. */
uint64_t kl_wfst_choice_key(const struct keyloom_wfst_beams *beams, uint16_t candidate);
/* Sets the rank_scores of the survivors at the wanted places (indexes into survivors) as
 * kl_wfst_choice_scores does; those of the others may be their own scores. */
void kl_wfst_choice_scores_of(double time_scale, struct keyloom_slot *slot,
                              const uint16_t *survivors, uint32_t count, const uint16_t *wanted,
                              uint32_t wanted_count);
/* After kl_wfst_choice_scores: keeps in keys, one per survivor, those of the survivors the
 * ranking would choose for the beam, in survivor order, and returns how many.
 * best: at least every survivor's score, as the frame's highest candidate score is. */
uint32_t kl_wfst_keep_chosen(const struct keyloom_wfst_beams *beams, float best,
                             const uint16_t *survivors, uint32_t count, uint64_t *keys);

/* ---- wfst_step.cpp: beam search step ---- */
#define KL_WFST_BEAM             100  /* hypotheses kept per frame */
#define KL_WFST_CANDIDATES       400  /* a hypothesis has at most four edges */
#define KL_WFST_CANDIDATE_SLOTS  1024 /* candidate hash table, 10-bit index */
#define KL_WFST_SLOT_INDEX_BITS  9    /* a candidate index, below KL_WFST_CANDIDATES */
#define KL_WFST_SLOT_EPOCHS      128  /* the epochs that fit above it in 16 bits */
#define KL_WFST_CLASS_SLOTS      8192 /* character class hash, 13-bit index */
#define KL_WFST_EQUIVALENCE_MEMO 256  /* timing-equivalence answers, 8-bit index */
/* A class entry holds the class above this many bits of key: a key is a class (below
 * KL_WFST_HISTORY, 12 bits) times 64 plus a symbol (below 64). */
#define KL_WFST_CLASS_KEY_BITS   18

typedef struct keyloom_hypothesis {
    float score;               /* 0 for the best hypothesis after each frame */
    float char_score;          /* score gained since the last character event */
    uint64_t boundary_frame;   /* first frame of the current element, 0 before the first */
    uint64_t last_mark_frame;  /* last key-down frame since the last character event, 0 none */
    uint64_t char_start_frame; /* first key-down frame of the current character, 0 none */
    uint16_t element_chain;    /* newest element event, 0 none */
    uint16_t symbol_chain;     /* newest character event, 0 none */
    uint16_t age;              /* frames in the current node: 0 at the root, at most KL_WFST_AGES */
    uint16_t node;
    uint8_t element_doubtful; /* low-level flags over the current element */
    uint8_t char_doubtful;    /* low-level flags since the last character event, off the root */
} keyloom_hypothesis;

/* One extension of one hypothesis along one edge in the current frame. */
typedef struct keyloom_candidate {
    float score;
    uint32_t key; /* class key of the character sequence the extension carries */
    uint16_t age;
    uint16_t edge;
    uint8_t node;
    uint8_t origin; /* index of the extended hypothesis in the old beam */
} keyloom_candidate;

typedef struct keyloom_wfst_beams {
    keyloom_hypothesis hypotheses[KL_WFST_BEAM]; /* the beam, ordered by score, best first */
    uint32_t count;                              /* hypotheses in it, at least 1 */
    uint64_t last_frame;                         /* last frame processed */
    int32_t flushed;
    uint32_t candidate_count;
    keyloom_candidate candidates[KL_WFST_CANDIDATES];
    float rank_scores[KL_WFST_CANDIDATES]; /* per surviving candidate: its ranking score */
    /* A candidate slot holds an epoch above KL_WFST_SLOT_INDEX_BITS bits of candidate index; it is
     * in use in this frame only when its epoch equals key_epoch, so the table is never cleared
     * between frames, and one read both tests the slot and finds its candidate. */
    uint16_t key_tags[KL_WFST_CANDIDATE_SLOTS];
    uint32_t key_epoch;              /* 1 to KL_WFST_SLOT_EPOCHS - 1 once a frame has run */
    uint16_t selected[KL_WFST_BEAM]; /* candidate indexes of the next beam */
    /* Character sequences by class: per character event its class (an event id) and key in one
     * entry (0 = not computed; the empty chain's entry 0 stays 0), so that one read finds both,
     * and a hash of the classes' own entries with the list of its used slots. */
    uint32_t classes[KL_WFST_HISTORY];
    uint32_t class_slots[KL_WFST_CLASS_SLOTS];
    uint16_t class_used[KL_WFST_CLASS_SLOTS];
    uint32_t class_used_count;
    /* The character events the last beam made, and the class slots their keys hash to if their
     * parents' classes hold, for the next frame to ask for before classifying them. */
    uint16_t hinted_events[KL_WFST_BEAM];
    uint16_t hinted_slots[KL_WFST_BEAM];
    uint32_t hint_count;
    uint32_t equivalence_memo[KL_WFST_EQUIVALENCE_MEMO]; /* 0 = empty */
    /* Hypotheses of the beam in the same node at the same age, 2 to KL_WFST_AGES - 2, or at the
     * root, were kept apart by the merge test, which a self-loop does not change the outcome of,
     * except in the (node, age) states whose hashed bit is set in merged_states. Known while
     * distinct_mode is 1 + the acquisition mode of the frame that made the beam; 0 when not. */
    uint32_t distinct_mode;
    uint64_t merged_states;
    float previous_p;        /* the previous frame's p; NaN when forgotten */
    float previous_log_odds; /* its log-odds, reused while p repeats */
    /* Lengths in frames of this decoder, fixed when the search is initialised. */
    int32_t silence_frames;        /* K(150): a pause that closes the pending character */
    int32_t equivalence_tolerance; /* K(1): timing equivalence of character chains */
} keyloom_wfst_beams;

/* One frame of a channel's beam search: p is the key-down probability, frame the frame number
 * (above every earlier one; others are ignored), low_level nonzero when the channel's level was
 * low. */
void kl_wfst_step(struct keyloom_decoder *decoder, struct keyloom_slot *slot, float p,
                  uint64_t frame, uint32_t low_level);
/* Fixes the step's lengths in frames of the decoder, forgets the previous frame's p and clears
 * the candidate table's tags. */
void kl_wfst_step_init(const struct keyloom_decoder *decoder, keyloom_wfst_beams *beams);
/* Sorts the first n hypotheses of the beam by score, highest first; equal scores keep their order.
 */
void kl_wfst_order(struct keyloom_search *search, uint32_t n);
/* The character event of the pending character of h (last_mark_frame not 0) made final, as a
 * long pause or the end of the input makes it; last_frame is the channel's last frame. */
void kl_wfst_final_character(const keyloom_hypothesis *h, uint64_t last_frame,
                             keyloom_event *character);

/* ---- wfst_lattice.cpp: convergence, lattice and preview ---- */
/* The character chains of the beam merged into a small graph of character positions, which the
 * word stage rescores and commits from. */
#define KL_LATTICE_NODES         64
#define KL_LATTICE_ARCS          128
/* Letters from the lattice's start to any node (a two-letter symbol counts two); the rescored
 * path has at most this many arcs. */
#define KL_LATTICE_LETTERS       26
/* No arc, no node: the end of an arc list, an unmapped event. */
#define KL_LATTICE_NONE          0xFFFF
/* Node flag: best_score holds a value (a hypothesis' character chain ends here). */
#define KL_LATTICE_HAS_SCORE     1
/* A character's position: (its last key-down frame - 1) x this + the index of the letter. */
#define KL_LATTICE_POSITION_STEP 256u
/* Word-space probability after the first letter of a two-letter symbol: a split is all but ruled
 * out. */
#define KL_LATTICE_INNER_SPACE   0.001f
/* Word-space probability of a character that certainly ends a word: a long silence or the end of
 * input followed it. */
#define KL_LATTICE_CERTAIN_SPACE 2.0f

typedef struct keyloom_lattice_node {
    float best_score;   /* best char_score of the hypotheses whose character chain ends here */
    uint16_t first_arc; /* KL_LATTICE_NONE for none; the node's arcs are listed through next */
    uint16_t length;    /* letters from the lattice's start */
    uint16_t flags;     /* KL_LATTICE_HAS_SCORE */
} keyloom_lattice_node;

/* One character. */
typedef struct keyloom_lattice_arc {
    float score;          /* the search score the character cost */
    float space_prob;     /* P(word space follows); 2.0 when forced final */
    uint64_t start_frame; /* the event's start_frame, or its end_frame when that is 0 */
    uint64_t stop_frame;  /* the event's end_frame + 1 */
    uint16_t symbol;
    uint16_t target;
    uint16_t next; /* next arc of the same source node, KL_LATTICE_NONE ends */
    uint8_t doubtful;
} keyloom_lattice_arc;

/* What matching compares of a node: its letter count with its representative event's place and
 * tag packed into one word, and the event's pause. Kept beside the nodes so that the search over
 * them does not visit the event pool. */
typedef struct keyloom_node_match {
    uint64_t place; /* letters, depth and tag */
    uint64_t pause_end;
    int32_t length;
} keyloom_node_match;

/* The nodes 1 and up hashed by place and pause end; each bucket lists its nodes in ascending
 * order, so the first match found is the lowest-numbered one, as a scan would find. */
#define KL_LATTICE_MATCH_BUCKETS 128u
typedef struct keyloom_node_index {
    keyloom_node_match matches[KL_LATTICE_NODES];
    uint8_t head[KL_LATTICE_MATCH_BUCKETS];
    uint8_t tail[KL_LATTICE_MATCH_BUCKETS];
    uint8_t next[KL_LATTICE_NODES];
} keyloom_node_index;

/* What the last preview showed, when it showed no pending character and at most
 * KL_PREVIEW_MEMO characters: a preview of the same characters after the same committed text
 * leaves the display as it is. Most frames change neither. When it showed a pending character,
 * the same chain and pending character's frame after the same committed text change only that
 * character's records, which grow a frame longer while the key stays up. */
#define KL_PREVIEW_MEMO 32
typedef struct keyloom_preview_memo {
    uint64_t end_frames[KL_PREVIEW_MEMO];  /* of the characters shown, oldest first */
    uint32_t space_probs[KL_PREVIEW_MEMO]; /* bits of their events' space_prob */
    int32_t lengths[KL_PREVIEW_MEMO];
    uint16_t symbols[KL_PREVIEW_MEMO];
    uint8_t doubtful[KL_PREVIEW_MEMO];
    uint64_t committed_count; /* the committed list's count and emissions then */
    uint64_t committed_emits;
    uint64_t space_model;   /* the space memo's emptied count then */
    uint64_t display_count; /* the display list's count it left */
    uint32_t count;         /* characters shown */
    uint32_t collections;   /* the store's collections when they were last seen shown */
    uint16_t head;          /* the chain head they were then shown from */
    int32_t valid;
    uint64_t pending_frame; /* the pending character's last key-down frame, 0 when none shown */
} keyloom_preview_memo;

/* The chain that last showed the hypotheses to share nothing, looked at first next time, as
 * they mostly still do. */
typedef struct keyloom_chain_witness {
    uint16_t place;       /* its hypothesis' beam place */
    uint16_t head;        /* its head then */
    uint16_t first;       /* the best hypothesis' head it shared nothing with */
    uint32_t collections; /* the store's collections then */
} keyloom_chain_witness;

/* The first event of the chain each event ends. Two chains share an event exactly when they
 * start with the same one, and an event's start changes only in a collection, so the starts
 * are remembered until the next one. */
#define KL_CHAIN_ROOT_BITS   12 /* an event id */
#define KL_CHAIN_EPOCH_LIMIT (1u << (32 - KL_CHAIN_ROOT_BITS))
typedef struct keyloom_chain_roots {
    /* First, next to the witnesses that are read just before them. */
    uint32_t epoch;                    /* of the valid entries, 1 to KL_CHAIN_EPOCH_LIMIT - 1 */
    uint32_t collections;              /* the store's collections the epoch stands for */
    uint32_t entries[KL_WFST_HISTORY]; /* the first event's id in the low bits, the epoch of the
                                          entry above them; epoch 0 is never valid */
} keyloom_chain_roots;

typedef struct keyloom_lattice {
    keyloom_lattice_node nodes[KL_LATTICE_NODES]; /* node 0 is the start, the empty chain */
    keyloom_lattice_arc arcs[KL_LATTICE_ARCS];
    uint16_t node_count; /* at least 1 */
    uint16_t arc_count;
    uint16_t arc_events[KL_LATTICE_ARCS];   /* the character event each arc was made from */
    uint16_t node_events[KL_LATTICE_NODES]; /* the event that opened each node; 0 for node 0 */
    uint16_t lattice_map[KL_WFST_HISTORY];  /* node of each event id, KL_LATTICE_NONE none */
    int32_t lattice_idle;                   /* the last build found nothing to commit */
    uint32_t idle_interns;                  /* the store's character_interns when an idle
                                               lattice last mapped every chain head */
    keyloom_node_index index;               /* of the nodes since the last build; kept while idle */
    keyloom_preview_memo preview;
    uint16_t path_count;               /* the best path the word stage chose */
    uint16_t path[KL_LATTICE_LETTERS]; /* its arc indexes, in order from node 0 */
    keyloom_chain_witness element_witness;
    keyloom_chain_witness character_witness;
    keyloom_chain_roots roots;
} keyloom_lattice;

/* How a lattice update commits. */
enum {
    KL_LATTICE_NORMAL = 0, /* what all hypotheses agree on */
    KL_LATTICE_FORCED = 1, /* the best path, because the event store runs short */
    KL_LATTICE_FINAL = 2   /* everything, after a long silence or at the flush */
};

/* Empties the lattice: node 0 alone, no arcs, only the empty chain mapped, no path. */
void kl_wfst_lattice_clear(keyloom_lattice *lattice);
/* Hands the element events all hypotheses share to the timing model, oldest first, cuts them off
 * the chains, then commits what the character chains agree on. */
void kl_wfst_check_convergence(struct keyloom_decoder *decoder, struct keyloom_slot *slot);
/* Commits characters through the word stage: how is KL_LATTICE_*. */
void kl_wfst_lattice_update(struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                            int32_t how);
/* Rebuilds the lattice from the beam's character chains. Returns 1 when a chain was cut at
 * KL_LATTICE_LETTERS letters or the lattice filled up, else 0. */
int kl_wfst_lattice_build(struct keyloom_slot *slot);
/* Shows the best hypothesis' uncommitted characters, and its pending one after a long enough
 * pause, as tentative characters in the display list. */
void kl_wfst_preview(struct keyloom_decoder *decoder, struct keyloom_slot *slot);

/* ---- wfst_decode.cpp: search lifecycle, acquisition replay and flush ---- */
/* Frames kept while the timing model acquires, replayed once it has learnt the keying speed. */
#define KL_WFST_RING 4096

/* Word-space probabilities of recent pause lengths, valid while the timing model's figures they
 * depend on stay as they were. The preview asks for the same pauses frame after frame. */
#define KL_SPACE_MEMO          32 /* a power of two: entries are indexed by the pause length's low bits */
#define KL_SPACE_MODEL_FIGURES 8
typedef struct keyloom_space_memo {
    double model[KL_SPACE_MODEL_FIGURES]; /* the figures the entries were computed with */
    int32_t gaps[KL_SPACE_MEMO];
    float values[KL_SPACE_MEMO];
    uint8_t filled[KL_SPACE_MEMO];
    uint64_t emptied; /* times the figures changed: equal counts, equal figures */
} keyloom_space_memo;

/* A channel's search state: the beams, duration tables, event store, lattice and the frames
 * buffered while the timing model acquires. */
typedef struct keyloom_search {
    keyloom_wfst_beams beams;
    keyloom_wfst_durations durations;
    keyloom_event_store store;
    keyloom_lattice lattice;
    keyloom_space_memo space_memo;
    float ring_p[KL_WFST_RING];     /* key-down probability as received */
    uint8_t ring_low[KL_WFST_RING]; /* low-level flag, 0 or 1 */
    uint64_t ring_start;            /* frame number of the oldest entry */
    uint32_t ring_index;            /* index of the oldest entry */
    uint32_t ring_count;            /* 0 to KL_WFST_RING */
    uint64_t replay_count;          /* replays done */
    int32_t acquisition_mode;       /* set while the timing model acquires */
    int32_t replaying;              /* set while kept frames are replayed */
    int32_t release_frames;         /* K(75): quiet frames at which acquisition may end */
    uint32_t replay_done;           /* kept frames searched so far by the running replay */
} keyloom_search;

/* Start fetching what the slot's next search step reads: first the search's fixed places, among
 * them the beam's size; a channel later the best hypotheses of the old beam; and just before the
 * step the duration entries those read. */
void kl_wfst_prefetch_fixed(const struct keyloom_slot *slot);
void kl_wfst_prefetch_beam(const struct keyloom_slot *slot);
void kl_wfst_prefetch_durations(const struct keyloom_slot *slot);

/* Prepares a channel's search; the timing model must be initialised first. */
void kl_wfst_init(struct keyloom_decoder *decoder, struct keyloom_slot *slot);
/* One frame handed over by the signal stage: p is the key-down probability (5e-05 to 0.99995),
 * frame the slot's frame number (above every earlier one; others are ignored), low_level
 * nonzero when the channel's level was low. When the timing model has released, the replay of
 * the kept frames only begins (kl_wfst_replay_waiting): the caller runs it with
 * kl_wfst_replay_run and then hands the same frame over again, before any later one. */
void kl_wfst_advance(struct keyloom_decoder *decoder, struct keyloom_slot *slot, float p,
                     uint64_t frame, uint32_t low_level);
/* Nonzero while a begun replay still has kept frames to search. */
int kl_wfst_replay_waiting(const struct keyloom_slot *slot);
/* Searches up to steps kept frames of the begun replay. */
void kl_wfst_replay_run(struct keyloom_decoder *decoder, struct keyloom_slot *slot, uint64_t steps);
/* Closes every open element and character at the end of the input; later frames are ignored. */
void kl_wfst_flush(struct keyloom_decoder *decoder, struct keyloom_slot *slot);

/* ---- message.cpp: character lists ---- */
#define KL_CHAR_LIST_CAPACITY 500

/* A channel's characters in ascending position (compared unsigned). The display list's count of
 * 0 means it is not in use. */
typedef struct keyloom_char_list {
    keyloom_character records[KL_CHAR_LIST_CAPACITY];
    uint64_t count;
} keyloom_char_list;

/* Replaces the list's tail by a newer version of the same stretch: records from the first
 * position of the batch on are kept while they equal the batch, the rest is replaced. n records
 * in ascending position; when the list would overflow, its oldest records are dropped 125 at a
 * time. Never fails, never allocates. */
void kl_message_merge(keyloom_char_list *list, const keyloom_character *records, uint64_t n);

/* ---- word.cpp: word model, word decoding and lattice rescoring ---- */
#define KL_WORD_MAX_STATES    4096
#define KL_WORD_MAX_ARCS      8192
#define KL_WORD_MAX_JUNCTIONS 64
/* Characters the word model is offered (one byte each), and state labels: a character or a class,
 * both below KL_WORD_LABELS; 0 for junctions. */
#define KL_WORD_CHARACTERS    256
#define KL_WORD_LABELS        128
/* Characters a word decoder holds before they leave its window. */
#define KL_WORD_WINDOW        26

/* Log score of an impossible word state; the empty value of a search over the model. */
#define KL_WORD_IMPOSSIBLE (-10000.0f)
#define KL_WORD_EMPTY      (-1e30f)

typedef struct keyloom_word_state {
    int32_t junction; /* 0 ordinary; else 1 + index in the junction list (the root is junction 0) */
    int32_t label;    /* character or class label consumed; 0 for junctions */
    int32_t group;    /* KL_TAG_* of the words through this state */
    int32_t parent;   /* the state it grew from (-1 for junctions) */
    int32_t first_arc; /* outgoing list, -1 none */
    int32_t first_in;  /* incoming list of a junction, ascending arc order; -1 none */
    float entry;       /* log weight of the arc from the parent (ordinary states) */
} keyloom_word_state;

typedef struct keyloom_word_arc {
    int32_t from;
    int32_t to;
    int32_t next;    /* next arc of the same source, -1 ends */
    int32_t next_in; /* next incoming arc of the same junction, -1 ends */
    float weight;    /* natural log of the transition probability once built */
} keyloom_word_arc;

/* Entries of the junctions' reader lists in all. */
#define KL_WORD_JUNCTION_READS 4096

/* An arc into an ordinary state, for one character the state reads. */
typedef struct keyloom_word_read {
    float base;     /* the character's emission under the state's label plus the arc's weight */
    uint16_t state; /* the arc's target */
    uint16_t group; /* the target's KL_TAG_* */
} keyloom_word_read;

/* An arc into a junction. */
typedef struct keyloom_word_closing {
    float weight;
    int32_t junction; /* the target's index in the junction list */
} keyloom_word_closing;

/* An arc into an ordinary state, with what reading a character there needs of the state. */
typedef struct keyloom_word_child {
    float weight;
    uint16_t state;
    uint8_t label; /* the state's label */
    uint8_t group; /* the state's KL_TAG_* */
} keyloom_word_child;

/* The weighted word automaton, built once per decoder and read-only afterwards. */
typedef struct keyloom_word_model {
    keyloom_word_state states[KL_WORD_MAX_STATES];
    keyloom_word_arc arcs[KL_WORD_MAX_ARCS];
    int32_t state_count;
    int32_t arc_count;
    int32_t build_group;
    int32_t overflow;
    uint16_t junctions[KL_WORD_MAX_JUNCTIONS]; /* state index of each junction */
    int32_t junction_count;
    /* Per character, its emission under every label, KL_WORD_IMPOSSIBLE where a state of that label
     * cannot read it, as under a junction's: the decoding and the rescoring look one up for every
     * state they visit. */
    float emissions[KL_WORD_CHARACTERS][KL_WORD_LABELS];
    /* Per junction and character, the junction's arcs into the ordinary states that read the
     * character, in arc-list order: the root has many arcs and few of them read a given character.
     * Those of junction j and character c are junction_reads[junction_read_start[j][c]] up to the
     * next start. */
    uint16_t junction_read_start[KL_WORD_MAX_JUNCTIONS * KL_WORD_CHARACTERS + 1];
    keyloom_word_read junction_reads[KL_WORD_JUNCTION_READS];
    /* Per state, its arcs into junctions in arc-list order: closing a word or a callsign part
     * follows only these among a state's arcs. Those of state s are closings[closing_start[s]] up
     * to the next start. */
    uint16_t closing_start[KL_WORD_MAX_STATES + 1];
    keyloom_word_closing closings[KL_WORD_MAX_ARCS];
    /* Per state, its arcs into ordinary states in arc-list order: reading a character from an
     * ordinary state follows only these. Those of state s are children[child_start[s]] up to the
     * next start. */
    uint16_t child_start[KL_WORD_MAX_STATES + 1];
    keyloom_word_child children[KL_WORD_MAX_ARCS];
} keyloom_word_model;

/* Builds the model into a zero-filled record. Returns 1, or 0 when a table limit was hit. The
 * model needs no freeing. */
int kl_model_init(keyloom_word_model *model);

/* Viterbi value of one word-model state. */
typedef struct keyloom_word_token {
    float score;    /* log score; KL_WORD_IMPOSSIBLE for an impossible state */
    int32_t length; /* characters of the current word up to this state */
    int32_t group;  /* KL_TAG_* of the word */
} keyloom_word_token;

/* Word hypotheses kept per lattice node while rescoring. */
#define KL_WORD_LIST       8
/* No entry, no arc: the start of a rescored path. */
#define KL_WORD_ENTRY_NONE 0xFFFF

/* One word hypothesis at a lattice node. */
typedef struct keyloom_word_entry {
    float score;
    uint16_t state; /* word-model state */
    uint16_t back;  /* entry it came from, node x KL_WORD_LIST + slot; KL_WORD_ENTRY_NONE none */
    uint16_t arc;   /* lattice arc that led here; KL_WORD_ENTRY_NONE none */
    uint8_t length; /* characters of the current word */
    uint8_t group;  /* KL_TAG_* of the word */
} keyloom_word_entry;

/* Log terms of word-space probabilities, remembered by the probability's bits: the arcs of the
 * lattices rescored share a few pause lengths. A power of two: the bits are hashed into it. */
#define KL_WORD_TERMS_MEMO 32
typedef struct keyloom_word_terms_memo {
    uint32_t bits[KL_WORD_TERMS_MEMO];
    float no_space[KL_WORD_TERMS_MEMO];
    float word_end[KL_WORD_TERMS_MEMO];
    uint8_t filled[KL_WORD_TERMS_MEMO];
} keyloom_word_terms_memo;

/* The word hypotheses at one lattice node. An entry stays in its slot, slots 0 to count - 1 are in
 * use, and the order lists them best first, so that an offer moves nothing; their scores and
 * their states with their lengths are kept apart too, so that it compares them all at once. */
typedef struct keyloom_word_list {
    float scores[KL_WORD_LIST];
    uint32_t keys[KL_WORD_LIST]; /* state, and length above it */
    keyloom_word_entry entries[KL_WORD_LIST];
    uint64_t order; /* slots best first, a byte each from the lowest; 0xFF from count on */
    uint32_t count;
} keyloom_word_list;

/* Workspace of the lattice rescoring, reused at every commit. */
typedef struct keyloom_word_rescoring {
    keyloom_word_list word_lists[KL_LATTICE_NODES];
    keyloom_word_list scratch_list; /* between the letters of a two-letter symbol */
    float junction_scores[KL_WORD_MAX_JUNCTIONS];
    keyloom_word_terms_memo terms; /* kept from rescoring to rescoring: the terms never change */
} keyloom_word_rescoring;

/* A channel's word decoder. */
typedef struct keyloom_word_decoder {
    keyloom_word_token *tokens; /* one per word-model state (state_count), allocated at creation */
    keyloom_character pending[KL_WORD_WINDOW]; /* fed since the last final emission, oldest first */
    uint64_t starts[KL_WORD_WINDOW]; /* search frame in which each pending character began */
    keyloom_word_token snapshots[KL_WORD_WINDOW + 1]; /* [i]: best word ending at pending[i] */
    int32_t pending_count;
    int32_t forced_state; /* state whose token ends a repeated word, forced at the next character */
    uint64_t emits;       /* merges into the committed list so far */
    keyloom_word_rescoring rescoring;
} keyloom_word_decoder;

struct keyloom_slot;

/* Empties the window and restarts every word at the root. */
void kl_word_reset(const struct keyloom_decoder *decoder, keyloom_word_decoder *word);
/* Feeds one character (its confidence: probability that a word space follows). Returns the
 * word-end log term it added. */
float kl_word_feed(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                   const keyloom_character *character);
/* Segments and tags the window and merges it into the committed list; final closes the window
 * (the last character ends a word) and starts a fresh one. */
void kl_word_emit(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                  int32_t final_flag);
/* Log score of character c under a word-model state label; KL_WORD_IMPOSSIBLE when c cannot be
 * read under it. */
float kl_word_emission(int32_t label, uint8_t c);
/* A word-space probability sharpened around 0.5, in 0 .. 1. */
float kl_word_space_transform(float p);
/* A word space at the channel's speed, in frames: a pause this long ends what the sender keyed. */
uint64_t kl_word_space_frames(const struct keyloom_decoder *decoder,
                              const struct keyloom_slot *slot);
/* Marks the channel's committed and pending characters that ended at search frame from or later
 * as cut by a gap in reception (KL_SOURCE_GAP); the display follows at the next preview. */
void kl_word_mark_cut(struct keyloom_slot *slot, uint64_t from);
/* Commits the characters of the first n arcs of the rescored lattice path, in order. */
void kl_word_lattice_commit(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                            int32_t n);
/* Finds the lattice path that is best for the search and the word model together, continuing from
 * the word decoder's tokens (which it leaves untouched); writes its arcs into the lattice's path
 * and returns their number (0 to KL_LATTICE_LETTERS). must_advance nonzero: the path does not
 * end at node 0. */
int kl_word_rescore(const struct keyloom_decoder *decoder, struct keyloom_slot *slot,
                    int32_t must_advance);

/* ---- signal.cpp: channel slot and signal tracking ---- */
typedef int32_t keyloom_slot_state;
enum {
    KL_SLOT_NEW = 0,       /* started, timing model not yet converged */
    KL_SLOT_DECODING = 1,  /* converged or pinned */
    KL_SLOT_UNDECODED = 2, /* a signal present for K(500) frames without converging */
    KL_SLOT_RETIRED = 3    /* to be removed by the band stage unless locked */
};

/* Frames of measures a channel keeps; a power of two, so the ring index wraps by masking. */
#define KL_FEATURE_RING 512
/* Sliding-window filters of a channel. */
#define KL_SLOT_FILTERS 7
/* A channel's count of quiet frames stops here (nominal frames). */
static const double kl_quiet_limit_frames = 100.0;
/* The key-down decisions run this many nominal frames behind the input (signal.cpp): search
 * frame g decides the frame K(23) older. */
static const double kl_decision_delay_frames = 23.0;

/* The measures of one frame of one channel. Powers are relative to the channel's noise floor. */
typedef struct keyloom_features {
    float amplitude;      /* square root of the centre bin's power */
    float peak_excess;    /* amplitude above the side bins' level, 0 to 140 */
    float peak_clean;     /* peak_excess with one-frame spikes removed */
    float contrast_near;  /* ln of the centre power over the side bins 4 to 8 away */
    float threshold_base; /* key-down threshold from the recent peaks */
    float contrast_wide;  /* the same over the side bins 6 to 10 away */
    float threshold;      /* key-down threshold of peak_excess */
    uint32_t snr_skip;    /* KL_SNR_SKIP bits: why the frame does not count towards the SNR */
} keyloom_features;

/* keyloom_features.snr_skip: the frame's window lay in or just after a gap in reception, or its
 * floor had not settled since one; its floor may hold a median that digital silence came early
 * enough to understate. The reported SNR leaves out both; the search's measure of a strong signal
 * (search_snr_mean) counts the second kind, as it did before the reported SNR left it out. */
#define KL_SNR_SKIP_GAP   1u
#define KL_SNR_SKIP_EARLY 2u

/* The part of a channel's frame that follows the search's lead: the key-down probability's
 * final form reads the timing model's speed, the search and word stages the channel's earlier
 * frames, the state machine the search's emissions. It carries what the signal stage measured
 * for the frame, so that it can run later, behind a replay, exactly as it would have run at once.
 */
typedef struct keyloom_frame_tail {
    uint64_t frame;
    uint64_t last_emit;  /* last_emit_frame before the frame's search step, set when it runs */
    float fixed;         /* the weak-signal probability, or the peak measure's bound on it */
    float contrast_near; /* the contrasts the speed blends, of the frame K(23) old */
    float contrast_wide;
    float amplitude;   /* of the frame K(23) old, for the signal-to-noise ratio */
    uint32_t snr_skip; /* of the same frame: KL_SNR_SKIP bits */
    float p;           /* the key-down probability, set when the tail runs */
    uint8_t weak;      /* fixed is the probability itself */
    uint8_t low_level;
    uint8_t check;         /* the signal flag fell: the convergence check runs after the step */
    uint8_t release_quiet; /* quiet long enough for the timing model's release */
    uint8_t locked;        /* the channel's lock and signal flag as of the frame */
    uint8_t signal_flag;
    uint8_t band_start; /* the channel's first frame of a band frame: clears committed_flag */
    uint8_t searched;   /* the search step has begun (its replay may still run) */
    uint8_t state_done; /* the state machine's step ran when the frame came */
} keyloom_frame_tail;

/* Frames of one channel that can wait behind its replay; a fuller queue is worked off at once. */
#define KL_TAIL_QUEUE 256

/* One channel: where it is, how it is measured, and, embedded, every later stage's state. */
typedef struct keyloom_slot {
    uint64_t id;              /* from the decoder's next_id, 1 up */
    uint64_t next_frame;      /* the next frame this channel processes */
    uint64_t last_emit_frame; /* end frame of the search's latest character, 0 none */
    uint64_t created_frame;
    int32_t in_use;
    int32_t bin; /* band bin, 10 .. bins - 11 */
    keyloom_slot_state state;
    int32_t frames_in_state;       /* the state machine's counter */
    int32_t last_signal_flag;      /* signal_flag as last seen while new */
    int32_t locked;                /* pinned; only the selected channel can be */
    int32_t committed_flag;        /* the word stage committed characters in this band frame */
    float bin_offset;              /* smoothed frequency offset, bins */
    float noise;                   /* noise floor, power */
    uint64_t floor_epoch;          /* the decoder's floor_epoch the noise floor was learnt in */
    float level;                   /* mean peak_clean over K(71) frames */
    float quality;                 /* maximum level over K(141) frames */
    float probability;             /* key-down probability of the latest frame, 5e-05 to 1 */
    float snr_mean;                /* mean amplitude^2 over key-down frames */
    float strength;                /* smoothed power at the channel's bin */
    int32_t snr_count;             /* frames in snr_mean, at most K(2048) */
    float search_snr_mean;         /* with KL_SNR_SKIP_EARLY frames too: for the search */
    int32_t search_snr_count;      /* frames in search_snr_mean */
    int32_t signal_flag;           /* level above 1.3, or still above 1.0 */
    int32_t quiet_frames;          /* frames since signal_flag was set, at most K(100) */
    int32_t idle_frames;           /* consecutive idle frames, at most silence_limit */
    keyloom_filter floor_peak;     /* maximum, K(11) */
    keyloom_filter floor_valley;   /* minimum, K(51) */
    keyloom_filter level_window;   /* average, K(71) */
    keyloom_filter quality_window; /* maximum, K(141) */
    keyloom_filter threshold_peak; /* maximum, K(17) */
    keyloom_filter threshold_mean; /* average, K(9) */
    keyloom_filter peak_floor;     /* minimum, K(111) */
    int32_t feature_index; /* newest entry; the entry k frames old is at (index + k) mod the ring */
    /* The values of the filters above, packed in their order: a frame reads a few of each, and
     * packed they lie on a page or two instead of one or two each. */
    float filter_values[KL_SLOT_FILTERS * KL_FILTER_CAPACITY];
    keyloom_features features[KL_FEATURE_RING];
    keyloom_stats stats;
    uint64_t frame_number; /* the frame last handed to the search */
    keyloom_search search;
    keyloom_word_decoder word;
    keyloom_char_list committed;
    keyloom_char_list display;
    uint64_t display_kept; /* leading display records known equal to the committed ones, which the
                              preview then need not copy again */
    /* The sender's keying as the search frames decide it (kl_gap_follow): the latest key-down
     * frame, the first of its run (after the last pause as long as a word space), and how many
     * of the decoder's gaps the channel has passed the start of. */
    uint64_t keyed_frame;
    uint64_t keyed_run_start;
    uint64_t gaps_followed;
    keyloom_frame_tail tails[KL_TAIL_QUEUE]; /* frames waiting behind the search, oldest first */
    uint32_t tail_first;
    uint32_t tail_count;
    uint32_t deferred_states; /* waiting frames whose state-machine step waits too */
    int32_t committed_reset;  /* a band frame began: the next frame clears committed_flag */
} keyloom_slot;

/* Starts a channel in a free slot at a band bin: a new id, fresh measures and filters, and the
 * timing model, search, word decoder and character lists started afresh. */
void kl_channel_init(struct keyloom_decoder *decoder, keyloom_slot *slot, int32_t bin);
/* What kl_signal_frame is told of a frame besides its row, one bit each. */
#define KL_FRAME_IDLE 1u /* silent or skipped: the row is the zero row */
#define KL_FRAME_HUSHED                                                                            \
    2u                  /* its window held digital silence of the input (kl_input_hushed) or       \
                           lay in or just after a gap in reception */
#define KL_FRAME_GAP 4u /* its window lay in or just after a gap in reception (kl_gap_frame) */
#define KL_FRAME_SILENT                                                                            \
    8u /* the same, of a gap in which nothing was heard, not one the band came up out of */
/* One frame g of one channel: row is the frame's power row, or the zero row when frame_flags has
 * KL_FRAME_IDLE. Measures the frame and hands its tail to kl_channel_frame. */
void kl_signal_frame(struct keyloom_decoder *decoder, keyloom_slot *slot, const float *row,
                     uint64_t g, uint32_t frame_flags);
/* A tail's start: the key-down probability, the signal-to-noise ratio and the search step. */
void kl_signal_decide(struct keyloom_decoder *decoder, keyloom_slot *slot,
                      keyloom_frame_tail *tail);
/* A tail's end, once its search step is complete: the timing model's release, the preview and,
 * unless it ran already, the state machine. */
void kl_signal_close(struct keyloom_decoder *decoder, keyloom_slot *slot,
                     const keyloom_frame_tail *tail);
/* Nonzero when the state machine's step for the tail cannot depend on the channel's search. */
int kl_signal_state_independent(const keyloom_slot *slot, const keyloom_frame_tail *tail);
/* Frames a decoding channel goes without emitting before it is retired. */
int32_t kl_signal_retire_frames(const struct keyloom_decoder *decoder);
/* The channel's state machine for the tail's frame. */
void kl_signal_state_step(struct keyloom_decoder *decoder, keyloom_slot *slot,
                          const keyloom_frame_tail *tail);
/* Start fetching the memory that the signal stage reads and writes in the slot's next frame:
 * first the slot's fixed places, among them the indices into its rings and its bin; then, a
 * channel later, the ring entries those indices point to and the band around the bin in row,
 * the power row of that frame. */
void kl_signal_prefetch_fixed(const keyloom_slot *slot);
void kl_signal_prefetch_rings(const struct keyloom_decoder *decoder, const keyloom_slot *slot,
                              const float *row);

/* ---- channel_queue.cpp: frames waiting behind an acquisition replay ---- */
/* Channel work is counted in replay steps (a search step on a kept frame). A frame's tail costs
 * about two: its search step runs with the convergence check, lattice, word stage and preview. */
#define KL_TAIL_WORK        2
/* Channel work per input call, the channels' own frames included, up to which replays and the
 * frames waiting behind them are worked off at the end of the call: as much as a band frame of
 * 128 channels, so that a call of one band frame with waiting work costs about what a call of two
 * band frames costs without. */
#define KL_CALL_WORK        512
/* Waiting work done per band frame of a call at the least, however busy the call was. */
#define KL_FRAME_QUEUE_WORK 8
/* Runs the tail now, or queues it behind the channel's waiting work. */
void kl_channel_frame(struct keyloom_decoder *decoder, keyloom_slot *slot,
                      const keyloom_frame_tail *tail);
/* Nonzero while the channel has frames waiting behind its search. */
int kl_channel_waiting(const keyloom_slot *slot);
/* Works off everything the channel has waiting. */
void kl_channel_settle(struct keyloom_decoder *decoder, keyloom_slot *slot);
/* Works off everything every channel has waiting. */
void kl_channels_settle(struct keyloom_decoder *decoder);
/* An input call begins: its budget of channel work starts. */
void kl_channels_call_begin(struct keyloom_decoder *decoder);
/* An input call ends: waiting work is done within what is left of its budget, oldest first. */
void kl_channels_catch_up(struct keyloom_decoder *decoder);

/* decode_compat.cpp: the hand-over from signal tracking to the search. */
void kl_segment_init(struct keyloom_decoder *decoder, keyloom_slot *slot);
/* Hands frame_number's key-down probability p to the search; check nonzero runs the convergence
 * check after it. */
void kl_segment_step(struct keyloom_decoder *decoder, keyloom_slot *slot, int32_t low_level,
                     float p, int32_t check);

/* ---- band.cpp, parallel.cpp: band processing and channel selection ---- */
/* A channel never sits closer than this to either band edge, so reads of up to this many bins
 * either side stay inside the band. */
static const int32_t kl_edge_bins = 10;
/* A decoding channel counts as active while its last character is this recent (nominal frames). */
static const double kl_recent_activity_frames = 140.0;
/* Frames one channel processes per band frame at most: a new channel replays the stored history
 * a few frames at a time, so a burst of new channels spreads its cost. */
#define KL_REPLAY_FRAMES 4

/* One frame with power: row holds `bins` values (kl_band_next_row, the power_row or a caller's
 * row). */
void kl_band_frame(struct keyloom_decoder *decoder, const float *row);
/* The power-history row the next frame's power is kept in: a front end that writes its power
 * there spares kl_band_frame the copy. Until then no frame still read lives in it. */
float *kl_band_next_row(struct keyloom_decoder *decoder);
/* One frame without power: the ring was all zero or the row held no positive value. */
void kl_band_silence(struct keyloom_decoder *decoder);
/* The body of both: band measures, channel discovery, eviction, the channels' pending frames and
 * the selection. silent nonzero: row is not read. */
void kl_band_process(struct keyloom_decoder *decoder, const float *row, int32_t silent);
/* Accounts for frames skipped without analysis while no channel is active. */
void kl_band_idle(struct keyloom_decoder *decoder, uint64_t frames);
/* The band median is taken over at most this many centre bins. */
#define KL_MEDIAN_BINS 40
/* The median of a row's centre bins (at most 40), the measure of the band's noise. */
float kl_band_centre_median(const struct keyloom_decoder *decoder, const float *row);
/* The same bins' value so many quarters up their order (2: the median). */
float kl_band_centre_quantile(const struct keyloom_decoder *decoder, const float *row,
                              int32_t quarters);
/* The automatic selection: never replaces a locked selection. */
void kl_band_select(struct keyloom_decoder *decoder);
/* Starts a channel at a band bin (10 .. bins - 11) in the first free slot and appends it to the
 * active list; null when every slot is in use. */
keyloom_slot *kl_channel_new(struct keyloom_decoder *decoder, int32_t bin);
/* Runs up to KL_REPLAY_FRAMES of the slot's pending frames. */
void kl_channel_replay(struct keyloom_decoder *decoder, keyloom_slot *slot);
/* kl_signal_prefetch_rings for the slot's next pending frame, and kl_wfst_prefetch_beam. */
void kl_channel_prefetch(const struct keyloom_decoder *decoder, const keyloom_slot *slot);
/* Accepts 0 or 1 worker threads (else 0 with ENOTSUP); all channel work runs on the caller's
 * thread. kl_parallel_delete releases nothing. */
int kl_parallel_init(struct keyloom_decoder *decoder, size_t threads);
void kl_parallel_delete(struct keyloom_decoder *decoder);
/* Replays the first n slots of the work list, in list order. */
void kl_parallel_run(struct keyloom_decoder *decoder, uint64_t n);

/* ---- frontend.cpp: analysis front end ---- */
/* Allocates the rings, windows, FFT buffers and plan: 0 with ENOMEM, or EINVAL for a window
 * that sums to nearly zero. kl_frontend_delete releases them (safe on a partial init). */
int kl_frontend_init(struct keyloom_decoder *decoder);
/* The power per band bin of white noise of rms in the sample scale (in I and in Q for I/Q), as the
 * front end measures it. */
double kl_frontend_noise_power(const struct keyloom_decoder *decoder, double rms);
void kl_frontend_delete(struct keyloom_decoder *decoder);
/* One analysis frame of the current ring; ends in kl_band_frame or kl_band_silence. */
void kl_frontend_frame(struct keyloom_decoder *decoder);
/* The analysis window the next frame uses (wide, or narrow for weak low-quality channels). */
const float *kl_frontend_window(const struct keyloom_decoder *decoder);
/* Marks a loop over every sample or bin to be built twice, for AVX2 and for any x86-64, the one
 * the processor can run chosen at load time. Each element's float operations are the same in
 * both, so are the results: only more elements go through one instruction. */
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
/* Not under the thread sanitizer: the load-time choice runs before its runtime is up. Code
 * written out for one instruction set chooses the same way where KL_LOAD_TIME_CHOICE is 1. */
#define KL_LOAD_TIME_CHOICE 1
#define KL_ELEMENTWISE      __attribute__((target_clones("avx2", "default")))
#else
#define KL_LOAD_TIME_CHOICE 0
#define KL_ELEMENTWISE
#endif
/* out[k] = (i[k] * w[k], q[k] * w[k]) as interleaved complex values, k < count. */
void kl_window_iq(float *out, const float *i, const float *q, const float *w, size_t count);
/* A 16-bit sample value v stands for v * kl_s16_scale. */
static const float kl_s16_scale = 1.0f / 32768.0f;
/* The same for 16-bit pairs (interleaved), each value scaled by kl_s16_scale before the window. */
void kl_window_iq_s16(float *out, const int16_t *pairs, const float *w, size_t count);
/* out[k] = (re^2 + im^2) * scale of interleaved complex values, non-finite results 0; nonzero
 * when any output value is positive. */
int kl_frontend_power(float *out, const float *spectrum, size_t count, float scale);

/* ---- decoder_input.cpp: sample input, spectrum rows and flush ---- */
/* n zero samples (pairs) skipped without analysis while no channel is active and the ring is all
 * zero; 0 and nothing changed when the frame counter would overflow. */
int kl_input_skip_idle(struct keyloom_decoder *decoder, uint64_t n);
/* n zero samples (pairs) fed as input, skipped where nothing can be heard. */
void kl_input_silence(struct keyloom_decoder *decoder, uint64_t n);
/* Values that 16 bits cannot hold are about to enter the I/Q ring (float input, a retune): ring_i
 * and ring_q hold the ring from now on, filled from ring_s16 where that held it. */
void kl_input_leave_s16_ring(struct keyloom_decoder *decoder);

/* ---- decoder_query.cpp: channels, characters, text and the pinned selection ---- */
/* Public functions only. */

/* ---- reception_gap.cpp: gaps in reception ---- */
struct keyloom_decoder;
typedef struct keyloom_gap {
    uint64_t first; /* band frames */
    uint64_t last;
    int32_t silent; /* nothing was heard in it; 0: the band came up out of a quiet there */
} keyloom_gap;
#define KL_GAP_RING 32
#define KL_GAP_OPEN UINT64_MAX

/* Frame f of the band, a frame with power (row) or a silent one (row null): records whether it
 * lies in a gap. Returns the frame's KL_FRAME_HUSHED, KL_FRAME_GAP and KL_FRAME_SILENT bits: hushed
 * when no noise estimate may learn from it (digital silence of the input, or a gap), gap when its
 * window lay in or just after a gap. It may also set band_median anew. Runs before the band's
 * median is updated for the frame. */
uint32_t kl_gap_frame(struct keyloom_decoder *decoder, uint64_t f, const float *row);
/* The same for n frames skipped as idle after frame_count; the bits hold for all of them. */
uint32_t kl_gap_idle(struct keyloom_decoder *decoder, uint64_t n);
/* Nonzero when a gap lies within margin frames of the search frames first .. last of a channel
 * (search frame g decides the frame K(23) older). */
int kl_gap_near(const struct keyloom_decoder *decoder, uint64_t first, uint64_t last,
                uint64_t margin);
/* Search frame g of a channel, decided with key-down probability p: follows the sender's keying,
 * and once g reaches a gap's start, marks what the sender was keying when the gap began as cut. */
void kl_gap_follow(const struct keyloom_decoder *decoder, struct keyloom_slot *slot, uint64_t g,
                   float p);
/* The gap, if any, whose quiet the window of the frame that search frame g decides held any of:
 * in a silent one nothing keyed was heard, whatever the frame shows, and in either the frame's
 * level was measured against a floor the quiet may have taught. */
const keyloom_gap *kl_gap_at(const struct keyloom_decoder *decoder, uint64_t g);
/* Nonzero for a band bin of an I/Q decoder so close to the centre that it carries the
 * converter's DC offset. */
int kl_gap_centre_bin(const struct keyloom_decoder *decoder, int32_t bin);
/* Once digital silence that came early, or a start in faint noise, may have understated the band's
 * noise, the noise as frames clear of them show it: a floor far below it may hold a median they
 * understated. Infinity before any such frame, 0 when none came or the band heard clear of it is a
 * keyed tone without noise. */
float kl_gap_early_level(const struct keyloom_decoder *decoder);
/* Forgets every gap: the ring and the history start afresh. */
void kl_gap_forget(struct keyloom_decoder *decoder);
/* Sets the level below which a band counts as not heard and forgets every gap; after the front
 * end's windows are made. */
void kl_gap_init(struct keyloom_decoder *decoder);

/* ---- decoder.cpp: the decoder handle and its life cycle ---- */
struct fftwf_plan_s;

struct keyloom_decoder {
    keyloom_config config;
    keyloom_geometry geometry;
    int32_t first_bin;
    int32_t bins;
    int32_t history_frames;
    int32_t warmup_frames;
    int32_t median_period;
    int32_t silence_limit;
    double time_scale;
    double bin_residue;
    float power_decay;
    float contrast_decay;
    float noise_decay;
    uint64_t frame_count;
    uint64_t next_id;
    int32_t input_kind;
    int32_t flushed;
    int32_t is_iq;
    uint64_t ring_pos;
    uint64_t hop_fill;
    uint64_t zero_run;
    /* Digital silence of the input: exact zeros for a window's length (all its hops but a part
     * of one), as a capture delivers while nothing plays; shorter runs, such as the gaps of a
     * noise-free keyed tone, are not. Counted in whole hops, which chunks never cross, so that
     * how the input is split into calls does not matter. hop_heard: the current hop holds a
     * non-zero value so far; zero_hops: the latest hops that held only zeros and clear_hops: the
     * hops since the last one of digital silence, each up to kl_window_hops. The flush's own
     * zeros count neither way: they only carry the last input through the window. */
    int32_t hop_heard;
    uint64_t zero_hops;
    uint64_t clear_hops;
    /* Shorter digital silence of a heard band: a run of mute_min_samples exact zeros (pairs) is
     * no sound of any band, as a receiver muted for a moment delivers it. mute_samples: the zeros
     * the input ends in so far, up to mute_min_samples; mute_seen: a run reached it in the
     * current hop; hop_muted: in the newest complete hop; unmuted_hops: the hops since the
     * last one that held such a run, up to noise_proof_hops. */
    uint64_t mute_samples;
    uint64_t mute_min_samples;
    uint64_t unmuted_hops;
    uint64_t noise_proof_hops;
    int32_t mute_seen;
    int32_t hop_muted;
    float *ring_i;
    float *ring_q;
    /* I/Q: the samples as 16-bit input brought them, interleaved pairs: half the bytes for the
     * window pass to read. Holds the ring once s16_run reaches N; ring_i and ring_q until then. */
    int16_t *ring_s16;
    uint64_t
        s16_run; /* I/Q: the newest samples written to ring_s16 (16-bit input, silence), up to N */
    float *windows; /* wide window, then narrow window, N values each */
    float *fft_in;  /* N reals, or N interleaved complex values for I/Q (FFTW allocation) */
    float *fft_out; /* N/2 + 1 interleaved complex values, or N for I/Q (FFTW allocation) */
    struct fftwf_plan_s *fft_plan;
    float *power_row;
    float *smoothed_power;
    float *contrast;
    float *power_history;
    float *zero_row;
    uint8_t *idle_flags;
    uint8_t *hushed_flags; /* per history row: its KL_FRAME_HUSHED, GAP and SILENT bits */
    uint64_t *peak_marks;  /* bin i at bit i % 64 of word i / 64 (kl_band_mark_words words) */
    void *slot_block;      /* the slots' allocation, of which slots is the first aligned address */
    keyloom_slot *slots;
    keyloom_slot **active;
    keyloom_slot **work;
    keyloom_slot *selected;
    uint64_t thread_count;
    int32_t band_clear;
    uint64_t active_count;
    float band_median;
    int32_t median_owed; /* one fell due as the input fell silent: the next clear frame takes it */
    float median_before; /* band_median before its latest update, and the frame of that update */
    uint64_t median_frame;
    /* Gaps in reception (reception_gap.cpp): stretches of frames in which the input fell to
     * digital silence or the whole band fell far below the noise it had just before, as a radio
     * mutes its receiver while its operator transmits. Band frame numbers; the newest of the
     * gap_count recorded is at (gap_count - 1) % KL_GAP_RING, its last KL_GAP_OPEN while it lasts.
     */
    keyloom_gap gaps[KL_GAP_RING];
    uint64_t gap_count;
    uint64_t quiet_tail;  /* frames still to come whose windows reach back into a gap */
    uint64_t floor_epoch; /* raised when the floors learnt in a quiet band must be learnt anew */
    int32_t floors_stale; /* the band rose out of quiet: floor_epoch rises once its tail is over */
    float audible_floor;  /* a band median below this is no band heard: input near the LSB */
    int32_t flushing;     /* kl_flush feeds its own silence */
    int32_t band_heard;   /* a band median has reached audible_floor since the start */
    uint64_t heard_frame; /* the frame it did */
    int32_t sounded;      /* a hop of input has held a non-zero value since the start */
    int32_t noise_heard;  /* the band was heard noise_proof_hops without digital silence */
    int32_t quiet_start;  /* before that, the input was quiet once its first window was full */
    float quiet_level;    /* the lowest centre median of that quiet */
    /* Since the start or the band's latest rise out of quiet: the strongest bin of any full
     * window clear of gaps, and the highest band median. */
    float loudest_peak;
    float loudest_median;
    /* Noise levels learnt so far may understate the band: digital silence came after the input's
     * first sound, before its band was known as a band of noise (the receiver was started under
     * full break-in, or the input is a keyed tone without noise), or the band came up, at
     * band_up_frame, out of the sound card's faint noise that the input began in. Since then,
     * clear_median: the band's noise median, from the lower quarter of its centre bins, in frames
     * whose windows held none of the silence, nor any of the start or a gap, smoothed (0 until
     * one has). */
    int32_t early_quiet;
    uint64_t band_up_frame;
    float clear_median;
    keyloom_word_model word_model;
    keyloom_slot **waiting; /* channels with frames waiting behind their search, oldest first */
    uint64_t waiting_count;
    uint64_t channel_work; /* channel work ever done (KL_TAIL_WORK), to budget the waiting work */
    uint64_t call_work;    /* channel_work and frame_count when the input call began */
    uint64_t call_frame;
    uint64_t call_work_limit; /* KL_CALL_WORK and KL_FRAME_QUEUE_WORK (tests lower them) */
    uint64_t frame_queue_work;
};

/* Words of peak marks for a band of this many bins. */
static inline size_t kl_band_mark_words(size_t bins)
{
    return (bins + 63) / 64;
}

/* Hops an analysis window spans, the oldest perhaps in part: a hop this many hops old has left. */
static inline uint64_t kl_window_hops(const struct keyloom_decoder *decoder)
{
    return (decoder->geometry.fft_size + decoder->geometry.hop - 1) / decoder->geometry.hop;
}

/* Nonzero while the newest frame's analysis window holds digital silence of the sample input.
 * Such a frame understates the band's power, down to nothing, so no noise estimate may learn
 * from it. */
static inline int kl_input_hushed(const struct keyloom_decoder *decoder)
{
    return decoder->clear_hops < kl_window_hops(decoder);
}

/* Nonzero when the I/Q ring is held by ring_s16, not by ring_i and ring_q. */
static inline int kl_ring_is_s16(const struct keyloom_decoder *decoder)
{
    return decoder->ring_s16 && decoder->s16_run >= decoder->geometry.fft_size;
}

/* n nominal frames of 10.625 ms in frames of time_scale nominal frames each, at least 1. */
static inline int32_t kl_frames_at_scale(double time_scale, double nominal_frames)
{
    const int32_t frames = (int32_t)(nominal_frames / time_scale + 0.5);
    return frames < 1 ? 1 : frames;
}

/* K(n): a constant of n nominal frames in frames of this decoder. Inline: it is asked for many
 * times a channel and frame, and a call cost more than the division. */
static inline int32_t kl_frames(const struct keyloom_decoder *decoder, double nominal_frames)
{
    return kl_frames_at_scale(decoder->time_scale, nominal_frames);
}

#endif
