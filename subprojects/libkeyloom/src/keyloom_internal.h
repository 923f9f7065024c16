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

typedef struct keyloom_char_list {
    keyloom_character records[KL_CHAR_LIST_CAPACITY];
    uint64_t count;
} keyloom_char_list;


/* ---- word.cpp: word model, word decoding and lattice rescoring ---- */
typedef struct keyloom_word_model {
    int32_t state_count; /* placeholder until the word model lands */
} keyloom_word_model;

typedef struct keyloom_word_token {
    float score;
    int32_t length;
    int32_t group;
} keyloom_word_token;

typedef struct keyloom_word_decoder {
    keyloom_word_token *tokens; /* one per word-model state, allocated at decoder creation */
} keyloom_word_decoder;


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
/* One frame with power: row holds `bins` values (the front end's power_row or a caller's row). */
void kl_band_frame(struct keyloom_decoder *decoder, const float *row);
/* One frame without power: the ring was all zero or the row held no positive value. */
void kl_band_silence(struct keyloom_decoder *decoder);
/* Accounts for frames skipped without analysis while no channel is active. */
void kl_band_idle(struct keyloom_decoder *decoder, uint64_t frames);
void kl_band_select(struct keyloom_decoder *decoder);
/* Starts a channel at a band bin in the first free slot; null when every slot is in use. */
keyloom_slot *kl_channel_new(struct keyloom_decoder *decoder, int32_t bin);

/* ---- frontend.cpp: analysis front end ---- */
/* Allocates the rings, windows, FFT buffers and plan: 0 with ENOMEM, or EINVAL for a window
 * that sums to nearly zero. kl_frontend_delete releases them (safe on a partial init). */
int kl_frontend_init(struct keyloom_decoder *decoder);
void kl_frontend_delete(struct keyloom_decoder *decoder);
/* One analysis frame of the current ring; ends in kl_band_frame or kl_band_silence. */
void kl_frontend_frame(struct keyloom_decoder *decoder);
/* The analysis window the next frame uses (wide, or narrow for weak low-quality channels). */
const float *kl_frontend_window(const struct keyloom_decoder *decoder);
/* out[k] = (i[k] * w[k], q[k] * w[k]) as interleaved complex values, k < count. */
void kl_window_iq(float *out, const float *i, const float *q, const float *w, size_t count);
/* out[k] = (re^2 + im^2) * scale of interleaved complex values, non-finite results 0; nonzero
 * when any output value is positive. */
int kl_frontend_power(float *out, const float *spectrum, size_t count, float scale);

/* ---- decoder.cpp: the decoder handle, sample input and queries ---- */
/* K(n): a constant of n nominal frames of 10.625 ms in frames of this decoder. */
int32_t kl_frames(const struct keyloom_decoder *decoder, double nominal_frames);
/* n zero samples (pairs) skipped without analysis while no channel is active and the ring is all
 * zero; 0 and nothing changed when the frame counter would overflow. */
int kl_input_skip_idle(struct keyloom_decoder *decoder, uint64_t n);
/* n zero samples (pairs) fed as input, skipped where nothing can be heard. */
void kl_input_silence(struct keyloom_decoder *decoder, uint64_t n);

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
    float *ring_i;
    float *ring_q;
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
