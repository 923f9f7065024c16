/*
 * Records and cross-file functions of the keyloom stages, grouped by the source file that owns
 * them. Types come before the records that embed them: the channel slot embeds the per-channel
 * state of every stage, and the decoder handle owns the slots.
 */
#ifndef KEYLOOM_INTERNAL_H
#define KEYLOOM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "keyloom.h"

struct keyloom_decoder;

/* ---- signal.cpp: sliding-window filters ---- */
typedef struct keyloom_filter {
    int32_t window; /* placeholder until the filters land */
} keyloom_filter;


/* ---- statistics.cpp: timing statistics and speed ---- */
typedef struct keyloom_stats {
    int32_t acquiring; /* placeholder until the timing model lands */
    int32_t converged;
    double wpm;
} keyloom_stats;


/* ---- wfst_graph.cpp: the Morse code graph ---- */

/* ---- wfst_durations.cpp: element duration model ---- */
typedef struct keyloom_wfst_durations {
    int32_t valid; /* placeholder until the duration model lands */
} keyloom_wfst_durations;


/* ---- wfst_history.cpp: event history store ---- */
typedef struct keyloom_event_store {
    uint32_t free_count; /* placeholder until the event store lands */
} keyloom_event_store;


/* ---- wfst_rank.cpp: candidate ranking ---- */

/* ---- wfst_step.cpp: beam search step ---- */
typedef struct keyloom_wfst_beams {
    int32_t current; /* placeholder until the beam search lands */
} keyloom_wfst_beams;


/* ---- wfst_lattice.cpp: convergence, lattice and preview ---- */
typedef struct keyloom_lattice {
    int32_t node_count; /* placeholder until the lattice lands */
} keyloom_lattice;


/* ---- wfst_decode.cpp: search lifecycle, acquisition replay and flush ---- */
/* A channel's search state: the beams, duration tables, event store, lattice and the frames
 * buffered while the timing model acquires. */
typedef struct keyloom_search {
    keyloom_wfst_beams beams;
    keyloom_wfst_durations durations;
    keyloom_event_store store;
    keyloom_lattice lattice;
} keyloom_search;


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
#define KL_WORD_MAX_STATES 4096
#define KL_WORD_MAX_ARCS 8192
#define KL_WORD_MAX_JUNCTIONS 64
/* Characters a word decoder holds before they leave its window. */
#define KL_WORD_WINDOW 26

/* Log score of an impossible word state; the empty value of a search over the model. */
#define KL_WORD_IMPOSSIBLE (-10000.0f)
#define KL_WORD_EMPTY (-1e30f)

typedef struct keyloom_word_state {
    int32_t junction;  /* 0 ordinary; else 1 + index in the junction list (the root is junction 0) */
    int32_t label;     /* character or class label consumed; 0 for junctions */
    int32_t group;     /* KL_TAG_* of the words through this state */
    int32_t parent;    /* the state it grew from (-1 for junctions) */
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

/* A channel's word decoder. */
typedef struct keyloom_word_decoder {
    keyloom_word_token *tokens; /* one per word-model state (state_count), allocated at creation */
    keyloom_character pending[KL_WORD_WINDOW]; /* fed since the last final emission, oldest first */
    keyloom_word_token snapshots[KL_WORD_WINDOW + 1]; /* [i]: best word ending at pending[i] */
    int32_t pending_count;
    int32_t forced_state; /* state whose token ends a repeated word, forced at the next character */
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
void kl_word_emit(const struct keyloom_decoder *decoder, struct keyloom_slot *slot, int32_t final_flag);
/* Commits the characters of the first n arcs of the rescored lattice path. */
void kl_word_lattice_commit(const struct keyloom_decoder *decoder, struct keyloom_slot *slot, int32_t n);


/* ---- signal.cpp: channel slot and signal tracking ---- */
typedef int32_t keyloom_slot_state;
enum {
    KL_SLOT_NEW = 0,       /* started, timing model not yet converged */
    KL_SLOT_DECODING = 1,  /* converged or pinned */
    KL_SLOT_UNDECODED = 2, /* a signal present for K(500) frames without converging */
    KL_SLOT_RETIRED = 3    /* to be removed by the band stage unless locked */
};

#define KL_FEATURE_RING 512

typedef struct keyloom_features {
    float amplitude;
    float peak_excess;
    float peak_clean;
    float contrast_near;
    float threshold_base;
    float contrast_wide;
    float threshold;
} keyloom_features;

typedef struct keyloom_slot {
    uint64_t id;
    uint64_t next_frame;
    uint64_t last_emit_frame;
    uint64_t created_frame;
    int32_t in_use;
    int32_t bin;
    keyloom_slot_state state;
    int32_t frames_in_state;
    int32_t last_signal_flag;
    int32_t locked;
    int32_t committed_flag;
    float bin_offset;
    float noise;
    float level;
    float quality;
    float probability;
    float snr_mean;
    float strength;
    int32_t snr_count;
    int32_t signal_flag;
    int32_t quiet_frames;
    int32_t idle_frames;
    keyloom_filter floor_peak;
    keyloom_filter floor_valley;
    keyloom_filter level_window;
    keyloom_filter quality_window;
    keyloom_filter threshold_peak;
    keyloom_filter threshold_mean;
    keyloom_filter peak_floor;
    keyloom_features features[KL_FEATURE_RING];
    int32_t feature_index;
    keyloom_stats stats;
    uint64_t frame_number;
    keyloom_search search;
    keyloom_word_decoder word;
    keyloom_char_list committed;
    keyloom_char_list display;
} keyloom_slot;


/* ---- band.cpp, parallel.cpp: band processing and channel selection ---- */

/* ---- frontend.cpp: analysis front end ---- */

/* ---- decoder.cpp: the decoder handle, sample input and queries ---- */
/* K(n): a constant of n nominal frames of 10.625 ms in frames of this decoder. */
int32_t kl_frames(const struct keyloom_decoder *decoder, double nominal_frames);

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
    float *ring_i;
    float *ring_q;
    float *windows; /* wide window, then narrow window, N values each */
    float *fft_real_in;
    void *fft_complex_in;
    void *fft_out;
    void *fft_plan;
    float *power_row;
    float *smoothed_power;
    float *contrast;
    float *power_history;
    float *zero_row;
    uint8_t *idle_flags;
    uint8_t *peak_marks;
    keyloom_slot *slots;
    keyloom_slot **active;
    keyloom_slot **work;
    keyloom_slot *selected;
    uint64_t thread_count;
    int32_t band_clear;
    uint64_t active_count;
    float band_median;
    keyloom_word_model word_model;
};


#endif
