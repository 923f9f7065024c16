/*
 * keyloom: decodes every Morse signal in a band of audio or I/Q samples at once.
 *
 * Procedural interface: plain records and kl_ functions. A function that can fail returns 1 on
 * success and 0 with errno set, leaving the decoder as it was; each function below names the
 * errno values it sets. Functions whose result is a value (a handle, a count, a frequency) say
 * what they return instead. No function prints, aborts or asserts on bad input.
 *
 * One decoder is used by one thread at a time; different decoders may be made, used and deleted
 * on different threads at once. The library keeps no global state of its own, but FFTW's planner
 * is one for the whole process: before main, the library calls fftwf_make_planner_thread_safe
 * (libfftw3f_threads), so that every fftwf_plan_* and fftwf_destroy_plan call in the process, a
 * decoder's or other code's, takes FFTW's one planner lock. FFTW's wisdom and cleanup functions
 * stay unlocked: call them only while no thread plans. kl_new and its variants and kl_delete take
 * the lock and may wait for another thread that plans; feeding input, kl_retune_iq, kl_reset,
 * kl_flush and the queries take no lock. All memory of a decoder is allocated by kl_new and its
 * variants (and again by kl_retune_iq when the bin count changes; the FFT plan stays); feeding
 * input and the queries allocate nothing.
 *
 * Time constants are counted in nominal frames of 10.625 ms, the default hop at any rate.
 */
#ifndef KEYLOOM_H
#define KEYLOOM_H

#include <stddef.h>
#include <stdint.h>

/* Marks a result the caller must look at: a 1/0 outcome or a new handle. In C, GCC warns even
 * when the result is cast to void; test it instead. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define KL_NODISCARD [[nodiscard]]
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L
#define KL_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define KL_NODISCARD __attribute__((warn_unused_result))
#else
#define KL_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a decoder is made for; copied at creation, so the record may go away afterwards. The
 * analysis window N and hop H derive from it; bin_hz = sample_rate / N. */
typedef struct keyloom_config {
    uint32_t sample_rate;  /* input rate in Hz; not 0 (default 48000) */
    uint64_t fft_size;     /* analysis window N in samples: 0 = automatic (twice 64 ms, rounded),
                              else even, 64 to 2^31 - 1 and at least hop */
    uint64_t hop;          /* samples between frames H: 0 = automatic (10.625 ms, rounded), else
                              1 to fft_size, lasting 5 to 20 ms */
    float low_hz;          /* lower band edge in Hz, finite: >= 0 for real input, >= -rate/2 for
                              I/Q (default 200) */
    float high_hz;         /* upper band edge in Hz, finite: above low_hz, at most rate/2 (default
                              1200); the band must span at least 32 bins */
    uint64_t max_channels; /* channel slots, at least 1 (default 32); each takes about half a
                              megabyte */
    float wpm;             /* fixed speed for every channel, 5 to 80 WPM; 0 = estimated (default) */
} keyloom_config;

typedef struct keyloom_geometry {
    uint32_t sample_rate; /* Hz */
    uint64_t fft_size;    /* N, samples */
    uint64_t hop;         /* H, samples */
    uint64_t bin_count;   /* bins of the band */
    float first_bin_hz;   /* frequency of the band's first bin, Hz (I/Q: offset from the centre) */
    float bin_hz;         /* sample_rate / N, Hz: bin i lies at first_bin_hz + i x bin_hz */
    float hop_seconds;    /* H / sample_rate, s */
} keyloom_geometry;

typedef int32_t keyloom_state;
enum {
    KL_STATE_ACQUIRING = 0, /* only from kl_get_state, when no channel is selected */
    KL_STATE_PAUSED = 1,
    KL_STATE_DECODING = 2, /* a character within the last 140 nominal frames */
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
    KL_TAG_TENTATIVE = 6 /* not yet committed */
};

/* keyloom_character.source bits. */
#define KL_SOURCE_LOW_LEVEL 1u /* a frame of the character carried the low-level flag */
#define KL_SOURCE_GAP                                                                              \
    2u /* its word was cut by a gap in reception: the input fell silent,                           \
          or the whole band far below its noise, while it was sent */

typedef struct keyloom_character {
    uint8_t ch;       /* A-Z, 0-9, , . / = ? *; a prosign is two records of lower-case letters */
    int32_t tag;      /* KL_TAG_* */
    int64_t position; /* ordering key, compared unsigned */
    uint32_t source;  /* KL_SOURCE_* bits, 0 for a character heard cleanly */
    float confidence; /* probability that a word space follows; 2.0 when silence closed the word */
    int32_t spaces;   /* blanks that follow: 0, 1 or 2 */
} keyloom_character;

typedef struct keyloom_channel {
    uint64_t id;              /* counted from 1 per decoder; never reused, not even after a reset */
    keyloom_state state;      /* KL_STATE_PAUSED to KL_STATE_LOCKED_DECODING */
    float frequency_hz;       /* audio Hz, or signed offset from the I/Q centre: a bin's frequency,
                                 at least 10 bins inside either band edge */
    float snr_db;             /* dB, at least -10; -10 until the channel has key-down frames
                                 measured against a noise floor that holds no gap in reception
                                 and no digital silence of a band of noise */
    float wpm;                /* estimated speed, WPM */
    float probability;        /* last key-down probability, 0 to 1 */
    float quality;            /* keying quality measure, 0 to 140 */
    uint64_t character_count; /* characters kl_get_characters would return, at most 500 */
} keyloom_channel;

typedef struct keyloom_decoder keyloom_decoder;

/* ---- Life cycle ---- */

/* Writes the defaults into *config: 48000 Hz, automatic window and hop, 200 to 1200 Hz, 32
 * channels, estimated speed. A null config is ignored. */
void kl_config_init(keyloom_config *config);

/* A new decoder for real (mono) input, or null with errno:
 * EINVAL  the configuration breaks a range of keyloom_config (or so many channels or bins that a
 *         size would overflow);
 * ENOMEM  an allocation or the FFT plan failed;
 * EOVERFLOW  the built-in word model outgrew the slots' word tables (a build fault).
 * config null = the defaults of kl_config_init. The handle is the caller's until kl_delete. */
KL_NODISCARD keyloom_decoder *kl_new(const keyloom_config *config);
/* The same for complex input (I/Q pairs); config null = the defaults with the band -1200 to
 * 1200 Hz. */
KL_NODISCARD keyloom_decoder *kl_new_iq(const keyloom_config *config);
/* kl_new and kl_new_iq with a requested number of worker threads, 0 or 1: all channel work runs
 * on the calling thread. More fails with ENOTSUP. */
KL_NODISCARD keyloom_decoder *kl_new_with_threads(const keyloom_config *config, size_t threads);
KL_NODISCARD keyloom_decoder *kl_new_iq_with_threads(const keyloom_config *config, size_t threads);
/* 1; 0 for a null decoder. */
size_t kl_get_thread_count(const keyloom_decoder *decoder);
/* Frees the decoder and everything it owns; every pointer into it (character lists) becomes
 * invalid. A null decoder is ignored. */
void kl_delete(keyloom_decoder *decoder);
/* Clears all signal state: no channels, no selection, nothing fed, not flushed. Configuration,
 * geometry and allocations stay, and new channels get ids above all earlier ones. EINVAL: null
 * decoder. */
KL_NODISCARD int kl_reset(keyloom_decoder *decoder);
/* Moves an I/Q decoder to a new centre and band. shift_hz: change of every signal's baseband
 * frequency in Hz (positive: up), |shift_hz| <= sample rate; low_hz and high_hz: the new band, in
 * the ranges of keyloom_config. Channels keep their ids, characters and speeds; one that ends up
 * within 10 bins of a band edge is removed. The frames fed before are decoded first.
 * EINVAL  null or real-input decoder, flushed decoder, shift out of range or not a number, a band
 *         outside the ranges;
 * ENOMEM  the bin count changed and the new per-bin arrays could not be allocated. */
KL_NODISCARD int kl_retune_iq(keyloom_decoder *decoder, double shift_hz, float low_hz,
                              float high_hz);
/* Copies the decoder's geometry into *geometry. EINVAL: null decoder or geometry. */
KL_NODISCARD int kl_get_geometry(const keyloom_decoder *decoder, keyloom_geometry *geometry);

/* ---- Input ---- */

/* n mono samples (kl_process, kl_process_s16) or n interleaved I/Q pairs, I first (kl_process_iq,
 * kl_process_iq_s16); n may be 0, and the data is only read during the call. Floats are limited
 * to -1..1 and non-finite ones taken as 0; a 16-bit value v stands for v / 32768. Every H samples
 * (pairs) complete one frame; all-zero input while no channel is active costs almost nothing.
 * When a channel's speed estimate first settles, its kept frames are decoded again over this and
 * later calls, a bounded amount per call, so its characters may lag the input until then;
 * kl_flush works everything off.
 * EINVAL  null decoder; mono input on an I/Q decoder or pairs on a real-input one; null data with
 *         n > 0; n >= 2^63 pairs; the decoder was fed spectrum rows since creation or the last
 *         kl_reset; the decoder is flushed. */
KL_NODISCARD int kl_process(keyloom_decoder *decoder, const float *samples, size_t n);
KL_NODISCARD int kl_process_s16(keyloom_decoder *decoder, const int16_t *samples, size_t n);
KL_NODISCARD int kl_process_iq(keyloom_decoder *decoder, const float *iq, size_t n);
KL_NODISCARD int kl_process_iq_s16(keyloom_decoder *decoder, const int16_t *iq, size_t n);
/* One frame given as a power row, either decoder kind: n = bin_count linear powers (not dB), bin
 * i at first_bin_hz + i x bin_hz (kl_get_geometry); negative and non-finite values count as 0.
 * The row is only read during the call.
 * EINVAL  null decoder or power; n other than bin_count; the decoder was fed samples since
 *         creation or the last kl_reset; the decoder is flushed. */
KL_NODISCARD int kl_process_spectrum(keyloom_decoder *decoder, const float *power, size_t n);
/* Ends the input: completes the last hop, feeds one second of silence (100 nominal frames of
 * silent rows after spectrum input) and commits every channel's characters. Afterwards input,
 * pinning, unpinning and retuning fail with EINVAL until kl_reset; queries keep working, and a
 * second kl_flush returns 1 and does nothing. EINVAL: null decoder. */
KL_NODISCARD int kl_flush(keyloom_decoder *decoder);

/* ---- Queries ---- */

/* The selected channel's state; KL_STATE_ACQUIRING with a null decoder or nothing selected. */
keyloom_state kl_get_state(const keyloom_decoder *decoder);
/* Active channels; 0 for a null decoder. */
size_t kl_get_channel_count(const keyloom_decoder *decoder);
/* The channel at index (0 to kl_get_channel_count - 1) into *out. Channels are in ascending
 * frequency after every frame; one just started by kl_pin_frequency comes last until the next.
 * EINVAL: null decoder or out, index out of range. */
KL_NODISCARD int kl_get_channel(const keyloom_decoder *decoder, size_t index, keyloom_channel *out);
/* Selects and locks the channel at hz: audio Hz (>= 0) for a real-input decoder, a signed offset
 * from the centre for I/Q; a frequency outside the band counts as the nearest one 10 bins inside
 * it. An active channel within 2 bins is taken, else a new channel starts there. The previous
 * selection is unlocked. A locked channel is never replaced by the automatic selection nor
 * removed, except by a retune that moves it out of the band.
 * EINVAL  null decoder, hz not finite, hz < 0 on a real-input decoder, flushed decoder;
 * ENOSPC  a new channel was needed and every slot is in use. */
KL_NODISCARD int kl_pin_frequency(keyloom_decoder *decoder, float hz);
/* Unlocks the selected channel, which stays selected until the automatic selection moves on;
 * returns 1 also with nothing selected. EINVAL: null or flushed decoder. */
KL_NODISCARD int kl_unpin_frequency(keyloom_decoder *decoder);
/* kl_unpin_frequency when hz is exactly 0, else kl_pin_frequency. */
KL_NODISCARD int kl_set_frequency(keyloom_decoder *decoder, float hz);
/* Of the selected channel; -1 with a null decoder or nothing selected. */
float kl_get_frequency(const keyloom_decoder *decoder); /* Hz, as keyloom_channel */
float kl_get_snr(const keyloom_decoder *decoder);       /* dB */
float kl_get_wpm(const keyloom_decoder *decoder);       /* WPM */
/* The characters of channel id (0 = the selected channel) into *out and *count: committed ones,
 * then tentative ones while any are shown. With id 0 and nothing selected, *out is null and
 * *count 0. The records live in the decoder: they stay unchanged until the next call that feeds,
 * flushes, resets, retunes or pins, and readable until kl_delete.
 * EINVAL  null decoder, out or count;
 * ENOENT  no active channel has this id. */
KL_NODISCARD int kl_get_characters(const keyloom_decoder *decoder, uint64_t id,
                                   const keyloom_character **out, size_t *count);
/* The characters of kl_get_characters as text into dst: each ch followed by its spaces blanks,
 * then a NUL. *needed = the bytes that takes (1 for no characters), also on ENOSPC. dst null with
 * capacity 0 only asks for *needed.
 * EINVAL  null decoder or needed, dst null with capacity above 0;
 * ENOENT  no active channel has this id;
 * ENOSPC  capacity below *needed. */
KL_NODISCARD int kl_get_text(const keyloom_decoder *decoder, uint64_t id, char *dst,
                             size_t capacity, size_t *needed);
/* Frames since creation or the last kl_reset, skipped silent ones included; 0 for a null
 * decoder. */
uint64_t kl_get_frame_count(const keyloom_decoder *decoder);

#ifdef __cplusplus
}
#endif

#endif
