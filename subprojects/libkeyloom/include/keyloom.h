/*
 * keyloom: decodes every Morse signal in a band of audio or I/Q samples at once.
 *
 * Procedural interface: plain records and kl_ functions. A function that can fail returns 1 on
 * success and 0 with errno set (EINVAL, ENOMEM, ENOENT, ENOSPC, ENOTSUP, EOVERFLOW) unless its
 * result is itself a value. One decoder is used by one thread at a time; the library keeps no
 * global state. All memory is allocated by kl_new/kl_new_iq (and by kl_retune_iq when the bin
 * count changes); processing allocates nothing.
 *
 * Time constants are counted in nominal frames of 10.625 ms, the default hop at any rate.
 */
#ifndef KEYLOOM_H
#define KEYLOOM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct keyloom_config {
    uint32_t sample_rate; /* input rate in Hz; not 0 (default 48000) */
    uint64_t fft_size;    /* analysis window N in samples; 0 = automatic (twice 64 ms) */
    uint64_t hop;         /* samples between frames H; 0 = automatic (10.625 ms) */
    float low_hz;         /* lower band edge in Hz; >= 0 for real input, >= -rate/2 for I/Q (default 200) */
    float high_hz;        /* upper band edge in Hz; above low_hz, at most rate/2 (default 1200) */
    uint64_t max_channels; /* channel slots; at least 1 (default 32) */
    float wpm;            /* fixed speed for every channel, 5 to 80 WPM; 0 = estimated (default) */
} keyloom_config;

typedef struct keyloom_geometry {
    uint32_t sample_rate; /* Hz */
    uint64_t fft_size;    /* N, samples */
    uint64_t hop;         /* H, samples */
    uint64_t bin_count;   /* bins of the band */
    float first_bin_hz;   /* frequency of the band's first bin, Hz (I/Q: offset from the centre) */
    float bin_hz;         /* sample_rate / N, Hz */
    float hop_seconds;    /* H / sample_rate, s */
} keyloom_geometry;

typedef int32_t keyloom_state;
enum {
    KL_STATE_ACQUIRING = 0, /* only from kl_get_state, when no channel is selected */
    KL_STATE_PAUSED = 1,
    KL_STATE_DECODING = 2,
    KL_STATE_LOCKED_PAUSED = 3,
    KL_STATE_LOCKED_DECODING = 4
};

/* Word-model group of the word a character belongs to. */
enum {
    KL_TAG_OTHER = 0,
    KL_TAG_WORD = 1,
    KL_TAG_REPORT = 2,
    KL_TAG_KEYWORD = 3,
    KL_TAG_QRL = 4,
    KL_TAG_CALLSIGN = 5,
    KL_TAG_TENTATIVE = 6
};

typedef struct keyloom_character {
    uint8_t ch;         /* A-Z, 0-9, , . / = ? *; a prosign is two records of lower-case letters */
    int32_t tag;        /* KL_TAG_* */
    int64_t position;   /* ordering key, compared unsigned */
    uint32_t source;    /* 1 when a frame of the character carried the low-level flag */
    float confidence;   /* probability that a word space follows; 2.0 when silence closed the word */
    int32_t spaces;     /* blanks that follow: 0, 1 or 2 */
} keyloom_character;

typedef struct keyloom_channel {
    uint64_t id;              /* counted from 1 per decoder */
    keyloom_state state;
    float frequency_hz;       /* audio Hz, or signed offset from the I/Q centre */
    float snr_db;             /* dB */
    float wpm;                /* estimated speed, WPM */
    float probability;        /* last key-down probability, 0 to 1 */
    float quality;            /* keying quality measure */
    uint64_t character_count; /* characters kl_get_characters would return */
} keyloom_channel;

typedef struct keyloom_decoder keyloom_decoder;

/* Life cycle */
void kl_config_init(keyloom_config *config);
keyloom_decoder *kl_new(const keyloom_config *config);
keyloom_decoder *kl_new_iq(const keyloom_config *config);
keyloom_decoder *kl_new_with_threads(const keyloom_config *config, size_t threads);
keyloom_decoder *kl_new_iq_with_threads(const keyloom_config *config, size_t threads);
size_t kl_get_thread_count(const keyloom_decoder *decoder);
void kl_delete(keyloom_decoder *decoder);
int kl_reset(keyloom_decoder *decoder);
/* shift_hz: change of every signal's baseband frequency (positive: up), |shift_hz| <= sample rate. */
int kl_retune_iq(keyloom_decoder *decoder, double shift_hz, float low_hz, float high_hz);
int kl_get_geometry(const keyloom_decoder *decoder, keyloom_geometry *geometry);

/* Input: n mono samples, or n interleaved I/Q pairs (I first). Floats are limited to -1..1. */
int kl_process(keyloom_decoder *decoder, const float *samples, size_t n);
int kl_process_s16(keyloom_decoder *decoder, const int16_t *samples, size_t n);
int kl_process_iq(keyloom_decoder *decoder, const float *iq, size_t n);
int kl_process_iq_s16(keyloom_decoder *decoder, const int16_t *iq, size_t n);
/* One frame given as a power row of exactly bin_count values. */
int kl_process_spectrum(keyloom_decoder *decoder, const float *power, size_t n);
int kl_flush(keyloom_decoder *decoder);

/* Queries */
keyloom_state kl_get_state(const keyloom_decoder *decoder);
size_t kl_get_channel_count(const keyloom_decoder *decoder);
int kl_get_channel(const keyloom_decoder *decoder, size_t index, keyloom_channel *out);
int kl_pin_frequency(keyloom_decoder *decoder, float hz);
int kl_unpin_frequency(keyloom_decoder *decoder);
int kl_set_frequency(keyloom_decoder *decoder, float hz);
float kl_get_frequency(const keyloom_decoder *decoder); /* Hz of the selected channel, -1 when none */
float kl_get_snr(const keyloom_decoder *decoder);       /* dB of the selected channel, -1 when none */
float kl_get_wpm(const keyloom_decoder *decoder);       /* WPM of the selected channel, -1 when none */
/* id 0 = the selected channel. The list stays valid until the next call that feeds, flushes,
 * resets, retunes or pins. */
int kl_get_characters(const keyloom_decoder *decoder, uint64_t id, const keyloom_character **out,
                      size_t *count);
int kl_get_text(const keyloom_decoder *decoder, uint64_t id, char *dst, size_t capacity,
                size_t *needed);
uint64_t kl_get_frame_count(const keyloom_decoder *decoder);

#ifdef __cplusplus
}
#endif

#endif
