/* Sample input into the decoder's ring, one analysis frame per hop; spectrum rows in place of
 * frames; the end of the input. */
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "keyloom.h"
#include "keyloom_internal.h"

/* The end of the input is followed by silence that closes every channel's last character: one
 * second of samples, or this many frames of spectrum rows (nominal frames). */
static const uint32_t flush_silence_seconds = 1;
static const double flush_silence_frames = 100.0;

/* All-zero input into a decoder without channels is recognised in blocks of this many bytes. */
#define KL_ZERO_BLOCK 4096
static const unsigned char zeros[KL_ZERO_BLOCK] = {0};

enum sample_format { FORMAT_F32, FORMAT_S16, FORMAT_IQ_F32, FORMAT_IQ_S16 };

void kl_input_leave_s16_ring(keyloom_decoder *decoder)
{
    if (kl_ring_is_s16(decoder)) {
        const uint64_t n = decoder->geometry.fft_size;
        for (uint64_t k = 0; k < n; k++) {
            decoder->ring_i[k] = (float)decoder->ring_s16[2 * k] * kl_s16_scale;
            decoder->ring_q[k] = (float)decoder->ring_s16[2 * k + 1] * kl_s16_scale;
        }
    }
    decoder->s16_run = 0;
}

/* count samples that 16 bits hold exactly went into ring_s16. */
static void note_s16_samples(keyloom_decoder *decoder, uint64_t count)
{
    const uint64_t n = decoder->geometry.fft_size;
    if (decoder->ring_s16)
        decoder->s16_run = count < n - decoder->s16_run ? decoder->s16_run + count : n;
}

/* Zeroes count samples from ring position at on, without wrapping, in every ring. */
static void zero_ring_span(keyloom_decoder *decoder, uint64_t at, uint64_t count)
{
    memset(decoder->ring_i + at, 0, (size_t)count * sizeof(float));
    if (decoder->ring_q)
        memset(decoder->ring_q + at, 0, (size_t)count * sizeof(float));
    if (decoder->ring_s16)
        memset(decoder->ring_s16 + 2 * at, 0, (size_t)count * 2 * sizeof(int16_t));
}

/* What a stored chunk held: a non-zero value (for 16-bit input: a non-zero raw value), and a
 * sample (pair) of exact zeros. */
enum { KL_CHUNK_SOUND = 1, KL_CHUNK_ZERO = 2 };

static int chunk_bits(int sound, int zero)
{
    return (sound ? KL_CHUNK_SOUND : 0) | (zero ? KL_CHUNK_ZERO : 0);
}

/* Stores count input values at the ring position; returns the chunk's KL_CHUNK bits.
 * Out-of-range floats are limited, non-finite ones zeroed. */
static int store_f32(float *ring, const float *in, size_t count)
{
    int any = 0;
    int zero = 0;
    for (size_t k = 0; k < count; k++) {
        float v = in[k];
        v = isfinite(v) ? v : 0.0f;
        v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        ring[k] = v;
        any |= v != 0.0f;
        zero |= v == 0.0f;
    }
    return chunk_bits(any, zero);
}

KL_ELEMENTWISE static int store_s16(float *ring, const int16_t *in, size_t count)
{
    int any = 0;
    int zero = 0;
    for (size_t k = 0; k < count; k++) {
        ring[k] = (float)in[k] * kl_s16_scale;
        any |= in[k] != 0;
        zero |= in[k] == 0;
    }
    return chunk_bits(any, zero);
}

static int store_iq_f32(float *ring_i, float *ring_q, const float *in, size_t count)
{
    int any = 0;
    int zero = 0;
    for (size_t k = 0; k < count; k++) {
        float i = in[2 * k];
        float q = in[2 * k + 1];
        i = isfinite(i) ? i : 0.0f;
        q = isfinite(q) ? q : 0.0f;
        i = i < -1.0f ? -1.0f : (i > 1.0f ? 1.0f : i);
        q = q < -1.0f ? -1.0f : (q > 1.0f ? 1.0f : q);
        ring_i[k] = i;
        ring_q[k] = q;
        any |= (i != 0.0f) | (q != 0.0f);
        zero |= (i == 0.0f) & (q == 0.0f);
    }
    return chunk_bits(any, zero);
}

KL_ELEMENTWISE static void store_iq_s16(float *ring_i, float *ring_q, const int16_t *in,
                                        size_t count)
{
    for (size_t k = 0; k < count; k++) {
        ring_i[k] = (float)in[2 * k] * kl_s16_scale;
        ring_q[k] = (float)in[2 * k + 1] * kl_s16_scale;
    }
}

/* A pair as one 32-bit word: copied as it is, and nonzero exactly when either value is. */
static int store_s16_pairs(int16_t *ring, const int16_t *in, size_t count)
{
    uint32_t seen = 0;
    int zero = 0;
    for (size_t k = 0; k < count; k++) {
        uint32_t pair;
        memcpy(&pair, in + 2 * k, sizeof pair);
        memcpy(ring + 2 * k, &pair, sizeof pair);
        seen |= pair;
        zero |= pair == 0;
    }
    return chunk_bits(seen != 0, zero);
}

/* 16-bit pairs go to ring_s16, and to ring_i and ring_q too while those still hold the ring. */
static int store_iq_input_s16(keyloom_decoder *decoder, const int16_t *in, size_t count)
{
    const uint64_t pos = decoder->ring_pos;
    const int bits = store_s16_pairs(decoder->ring_s16 + 2 * pos, in, count);
    if (!kl_ring_is_s16(decoder))
        store_iq_s16(decoder->ring_i + pos, decoder->ring_q + pos, in, count);
    note_s16_samples(decoder, count);
    return bits;
}

static size_t sample_bytes(enum sample_format format)
{
    switch (format) {
    case FORMAT_F32:
        return sizeof(float);
    case FORMAT_S16:
        return sizeof(int16_t);
    case FORMAT_IQ_F32:
        return 2 * sizeof(float);
    case FORMAT_IQ_S16:
        return 2 * sizeof(int16_t);
    }
    return 1;
}

/* Leading samples (pairs) of the input made of zero bytes only, counted in whole blocks. */
static uint64_t leading_zero_samples(const unsigned char *bytes, uint64_t samples,
                                     size_t bytes_per_sample)
{
    const uint64_t per_block = KL_ZERO_BLOCK / bytes_per_sample;
    uint64_t counted = 0;
    while (counted < samples) {
        const uint64_t take = samples - counted < per_block ? samples - counted : per_block;
        if (memcmp(bytes + counted * bytes_per_sample, zeros, (size_t)(take * bytes_per_sample)))
            break;
        counted += take;
    }
    return counted;
}

/* One more hop of input, before its frame runs; zeros nonzero when it held only zeros. */
static void count_hop(keyloom_decoder *decoder, int zeros)
{
    const uint64_t window = kl_window_hops(decoder);
    decoder->hop_muted = decoder->mute_seen;
    decoder->mute_seen = decoder->mute_samples >= decoder->mute_min_samples;
    if (decoder->hop_muted)
        decoder->unmuted_hops = 0;
    else if (decoder->unmuted_hops < decoder->noise_proof_hops)
        decoder->unmuted_hops += 1;
    if (!zeros)
        decoder->zero_hops = 0;
    else if (decoder->zero_hops < window)
        decoder->zero_hops += 1;
    if (decoder->zero_hops >= decoder->geometry.fft_size / decoder->geometry.hop)
        decoder->clear_hops = 0;
    else if (decoder->clear_hops < window)
        decoder->clear_hops += 1;
}

/* A stored chunk of input, any nonzero when it held a non-zero value. */
static void hear_chunk(keyloom_decoder *decoder, uint64_t take, int any)
{
    decoder->hop_heard |= any != 0;
    if (decoder->hop_fill + take < decoder->geometry.hop)
        return;
    count_hop(decoder, !decoder->hop_heard);
    decoder->hop_heard = 0;
}

/* Whether the stored sample (pair) k of the ring is an exact zero. */
static int stored_zero(const keyloom_decoder *decoder, uint64_t k)
{
    if (kl_ring_is_s16(decoder))
        return decoder->ring_s16[2 * k] == 0 && decoder->ring_s16[2 * k + 1] == 0;
    return decoder->ring_i[k] == 0.0f && (!decoder->ring_q || decoder->ring_q[k] == 0.0f);
}

/* Follows runs of exact zeros through a chunk just stored at ring position pos: a hop in which a
 * run reaches mute_min_samples holds digital silence. A chunk of only zeros or of no zero at all,
 * by far the most common, needs no look at its samples. */
static void follow_mutes(keyloom_decoder *decoder, uint64_t pos, uint64_t take, int any, int zeros)
{
    if (!zeros) {
        decoder->mute_samples = 0;
        return;
    }
    uint64_t run = decoder->mute_samples;
    if (!any) {
        run += take;
    } else {
        for (uint64_t k = 0; k < take; k++) {
            run = stored_zero(decoder, pos + k) ? run + 1 : 0;
            decoder->mute_seen |= run >= decoder->mute_min_samples;
        }
    }
    decoder->mute_samples = run < decoder->mute_min_samples ? run : decoder->mute_min_samples;
    decoder->mute_seen |= run >= decoder->mute_min_samples;
}

/* The counts of digital silence, kept while a skip of idle input is tried. */
typedef struct keyloom_silence_counts {
    uint64_t zero_hops;
    uint64_t clear_hops;
    uint64_t mute_samples;
    uint64_t unmuted_hops;
    int32_t mute_seen;
    int32_t hop_muted;
} keyloom_silence_counts;

static keyloom_silence_counts silence_counts(const keyloom_decoder *decoder)
{
    const keyloom_silence_counts counts = {decoder->zero_hops,    decoder->clear_hops,
                                           decoder->mute_samples, decoder->unmuted_hops,
                                           decoder->mute_seen,    decoder->hop_muted};
    return counts;
}

static void restore_silence_counts(keyloom_decoder *decoder, const keyloom_silence_counts *counts)
{
    decoder->zero_hops = counts->zero_hops;
    decoder->clear_hops = counts->clear_hops;
    decoder->mute_samples = counts->mute_samples;
    decoder->unmuted_hops = counts->unmuted_hops;
    decoder->mute_seen = counts->mute_seen;
    decoder->hop_muted = counts->hop_muted;
}

/* Zero samples of input about to be skipped, at most the rest of the hop until the counts have
 * settled (skipped frames are all marked as they stand when the skip begins). */
static uint64_t skippable_zeros(const keyloom_decoder *decoder, uint64_t zeros)
{
    const uint64_t hop_left = decoder->geometry.hop - decoder->hop_fill;
    if (decoder->zero_hops < kl_window_hops(decoder) && hop_left < zeros)
        return hop_left;
    return zeros;
}

/* Ends a stored chunk: ring and hop bookkeeping, and the frame when a hop is complete. */
static void advance(keyloom_decoder *decoder, uint64_t take)
{
    decoder->ring_pos += take;
    if (decoder->ring_pos == decoder->geometry.fft_size)
        decoder->ring_pos = 0;
    decoder->hop_fill += take;
    if (decoder->hop_fill == decoder->geometry.hop) {
        decoder->hop_fill = 0;
        kl_frontend_frame(decoder);
    }
}

static uint64_t chunk_size(const keyloom_decoder *decoder, uint64_t remaining)
{
    uint64_t take = decoder->geometry.fft_size - decoder->ring_pos;
    const uint64_t hop_left = decoder->geometry.hop - decoder->hop_fill;
    if (hop_left < take)
        take = hop_left;
    return remaining < take ? remaining : take;
}

static int process_samples(keyloom_decoder *decoder, const void *data, size_t n,
                           enum sample_format format)
{
    const int wants_iq = format == FORMAT_IQ_F32 || format == FORMAT_IQ_S16;
    if (!decoder || decoder->is_iq != wants_iq || (!data && n > 0) ||
        (wants_iq && (uint64_t)n >= (UINT64_C(1) << 63)) || decoder->input_kind == 2 ||
        decoder->flushed) {
        errno = EINVAL;
        return 0;
    }
    decoder->input_kind = 1;
    kl_channels_call_begin(decoder);

    const size_t bytes_per_sample = sample_bytes(format);
    const unsigned char *bytes = (const unsigned char *)data;
    const uint64_t n_fft = decoder->geometry.fft_size;
    uint64_t done = 0;
    while (done < n) {
        uint64_t remaining = n - done;
        const unsigned char *at = bytes + done * bytes_per_sample;
        if (remaining >= decoder->geometry.hop && decoder->active_count == 0 &&
            decoder->zero_run == n_fft) {
            const uint64_t idle =
                skippable_zeros(decoder, leading_zero_samples(at, remaining, bytes_per_sample));
            if (idle > 0) {
                /* Counted before the skip, whose idle frames must know it; undone when it fails,
                 * for then the same zeros are stored below. */
                const keyloom_silence_counts counts = silence_counts(decoder);
                follow_mutes(decoder, decoder->ring_pos, idle, 0, 1);
                if (decoder->hop_fill + idle >= decoder->geometry.hop)
                    count_hop(decoder, 1);
                if (kl_input_skip_idle(decoder, idle)) {
                    done += idle;
                    continue;
                }
                restore_silence_counts(decoder, &counts);
            }
        }
        const uint64_t take = chunk_size(decoder, remaining);
        float *ring_i = decoder->ring_i + decoder->ring_pos;
        float *ring_q = decoder->ring_q ? decoder->ring_q + decoder->ring_pos : NULL;
        int bits = 0;
        switch (format) {
        case FORMAT_F32:
            bits = store_f32(ring_i, (const float *)(const void *)at, (size_t)take);
            break;
        case FORMAT_S16:
            bits = store_s16(ring_i, (const int16_t *)(const void *)at, (size_t)take);
            break;
        case FORMAT_IQ_F32:
            kl_input_leave_s16_ring(decoder);
            bits = store_iq_f32(ring_i, ring_q, (const float *)(const void *)at, (size_t)take);
            break;
        case FORMAT_IQ_S16:
            bits = store_iq_input_s16(decoder, (const int16_t *)(const void *)at, (size_t)take);
            break;
        }
        const int any = (bits & KL_CHUNK_SOUND) != 0;
        follow_mutes(decoder, decoder->ring_pos, take, any, (bits & KL_CHUNK_ZERO) != 0);
        if (any)
            decoder->zero_run = 0;
        else
            decoder->zero_run = decoder->zero_run + take < n_fft ? decoder->zero_run + take : n_fft;
        hear_chunk(decoder, take, any);
        done += take;
        advance(decoder, take);
    }
    kl_channels_catch_up(decoder);
    return 1;
}

int kl_process(keyloom_decoder *decoder, const float *samples, size_t n)
{
    return process_samples(decoder, samples, n, FORMAT_F32);
}

int kl_process_s16(keyloom_decoder *decoder, const int16_t *samples, size_t n)
{
    return process_samples(decoder, samples, n, FORMAT_S16);
}

int kl_process_iq(keyloom_decoder *decoder, const float *iq, size_t n)
{
    return process_samples(decoder, iq, n, FORMAT_IQ_F32);
}

int kl_process_iq_s16(keyloom_decoder *decoder, const int16_t *iq, size_t n)
{
    return process_samples(decoder, iq, n, FORMAT_IQ_S16);
}

/* Zeroes count ring samples from the write position on, wrapping. */
static void zero_ring_ahead(keyloom_decoder *decoder, uint64_t count)
{
    const uint64_t n = decoder->geometry.fft_size;
    const uint64_t first = count < n - decoder->ring_pos ? count : n - decoder->ring_pos;
    zero_ring_span(decoder, decoder->ring_pos, first);
    zero_ring_span(decoder, 0, count - first);
    note_s16_samples(decoder, count);
}

int kl_input_skip_idle(keyloom_decoder *decoder, uint64_t n)
{
    const uint64_t h = decoder->geometry.hop;
    const uint64_t n_fft = decoder->geometry.fft_size;
    const uint64_t frames = n / h + (decoder->hop_fill + n % h) / h;
    if (frames > UINT64_MAX - decoder->frame_count)
        return 0;
    zero_ring_ahead(decoder, n < n_fft ? n : n_fft);
    decoder->hop_fill = (decoder->hop_fill + n % h) % h;
    decoder->ring_pos = (decoder->ring_pos + n % n_fft) % n_fft;
    if (frames > 0)
        kl_band_idle(decoder, frames);
    return 1;
}

void kl_input_silence(keyloom_decoder *decoder, uint64_t n)
{
    const uint64_t n_fft = decoder->geometry.fft_size;
    while (n > 0) {
        if (decoder->active_count == 0 && decoder->zero_run == n_fft &&
            kl_input_skip_idle(decoder, n))
            return;
        const uint64_t take = chunk_size(decoder, n);
        zero_ring_span(decoder, decoder->ring_pos, take);
        note_s16_samples(decoder, take);
        decoder->zero_run = decoder->zero_run + take < n_fft ? decoder->zero_run + take : n_fft;
        n -= take;
        advance(decoder, take);
    }
}

int kl_process_spectrum(keyloom_decoder *decoder, const float *power, size_t n)
{
    if (!decoder || !power || n != (size_t)decoder->bins || decoder->input_kind == 1 ||
        decoder->flushed) {
        errno = EINVAL;
        return 0;
    }
    decoder->input_kind = 2;
    kl_channels_call_begin(decoder);
    int any = 0;
    for (size_t i = 0; i < n; i++) {
        float v = power[i];
        v = isfinite(v) ? (v > 0.0f ? v : 0.0f) : 0.0f;
        decoder->power_row[i] = v;
        any |= v > 0.0f;
    }
    if (any)
        kl_band_frame(decoder, decoder->power_row);
    else if (decoder->active_count == 0)
        kl_band_idle(decoder, 1);
    else
        kl_band_silence(decoder);
    kl_channels_catch_up(decoder);
    return 1;
}

int kl_flush(keyloom_decoder *decoder)
{
    if (!decoder) {
        errno = EINVAL;
        return 0;
    }
    if (decoder->flushed)
        return 1;
    /* The end of the input is no gap in reception: the last words end there. */
    decoder->flushing = 1;
    if (decoder->input_kind == 2) {
        const int32_t frames = kl_frames(decoder, flush_silence_frames);
        for (int32_t i = 0; i < frames; i++)
            kl_band_silence(decoder);
    } else {
        if (decoder->hop_fill != 0)
            kl_input_silence(decoder, decoder->geometry.hop - decoder->hop_fill);
        kl_input_silence(decoder, (uint64_t)decoder->geometry.sample_rate * flush_silence_seconds);
    }
    kl_channels_settle(decoder);
    /* As if every channel had been quiet for its full count. */
    const int32_t quiet = kl_frames(decoder, kl_quiet_limit_frames);
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        slot->quiet_frames = quiet;
        kl_wfst_flush(decoder, slot);
        if (slot->state == KL_SLOT_NEW && slot->stats.converged) {
            slot->state = KL_SLOT_DECODING;
            slot->frames_in_state = 0;
        }
    }
    kl_band_select(decoder);
    decoder->flushed = 1;
    return 1;
}
