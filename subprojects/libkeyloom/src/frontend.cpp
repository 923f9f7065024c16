#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fftw3.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "keyloom_internal.h"

/* FFTW's planner is one for the whole process and not thread-safe. Its hooks make every plan
 * creation and destruction in the process take one lock: the decoders' on any thread and other
 * code's plans alike. FFTW reads the hooks without a lock, so they are installed here, before
 * main, while no thread can be planning; this file makes every decoder's plan, so any program that
 * makes a decoder links it. */
static const int planner_thread_safe = (fftwf_make_planner_thread_safe(), 1);

/* Each bin becomes a band-pass of about +-25 Hz (wide) or +-21 Hz (narrow) around its centre. */
static const double wide_cutoff_hz = 25.0;
static const double narrow_ratio = 0.84;
static const double tiny = 1e-12;
/* Window sums equal 8000 / rate times the unscaled sum, so the power level does not depend on
 * the sample rate. */
static const double window_gain_rate = 8000.0;
static const float real_power_scale = 0.001f;
static const float iq_power_scale = 0.00025f;

/* Weak, low-quality channels are analysed with the narrow window. */
static const float narrow_max_quality = 2.2f;
static const float narrow_max_contrast = 20.0f;
static const float narrow_min_quality = 0.1f;

/* Blackman-tapered ideal low-pass: b * sin(x) / x, with x the phase of the cut-off sinusoid. */
static float tapered_sinc(double blackman, double x)
{
    return (float)(fabs(x) < tiny ? blackman : blackman * sin(x) / x);
}

static int make_windows(float *windows, uint64_t n, double rate)
{
    float *wide = windows;
    float *narrow = windows + n;
    double wide_sum = 0.0;
    double narrow_sum = 0.0;
    for (uint64_t k = 0; k < n; k++) {
        const double kd = (double)k;
        const double blackman =
            0.42 - 0.5 * cos(2.0 * M_PI * kd / (double)n) + 0.08 * cos(4.0 * M_PI * kd / (double)n);
        const double x = ((double)k - (double)(n / 2)) * (2.0 * M_PI * wide_cutoff_hz) / rate;
        wide[k] = tapered_sinc(blackman, x);
        narrow[k] = tapered_sinc(blackman, narrow_ratio * x);
        wide_sum += (double)wide[k];
        narrow_sum += (double)narrow[k];
    }
    if (fabs(wide_sum) < tiny || fabs(narrow_sum) < tiny) {
        errno = EINVAL;
        return 0;
    }
    const double wide_gain = window_gain_rate / rate;
    const double narrow_gain = wide_sum / narrow_sum * window_gain_rate / rate;
    for (uint64_t k = 0; k < n; k++) {
        wide[k] = (float)((double)wide[k] * wide_gain);
        narrow[k] = (float)((double)narrow[k] * narrow_gain);
    }
    return 1;
}

int kl_frontend_init(keyloom_decoder *decoder)
{
    const uint64_t n = decoder->geometry.fft_size;
    decoder->windows = (float *)malloc(2 * n * sizeof(float));
    decoder->ring_i = (float *)calloc(n, sizeof(float));
    if (decoder->is_iq) {
        decoder->ring_q = (float *)calloc(n, sizeof(float));
        decoder->ring_s16 = (int16_t *)calloc(2 * n, sizeof(int16_t));
        decoder->s16_run = n;
    }
    if (!decoder->windows || !decoder->ring_i ||
        (decoder->is_iq && (!decoder->ring_q || !decoder->ring_s16))) {
        errno = ENOMEM;
        return 0;
    }
    if (decoder->is_iq) {
        decoder->fft_in = (float *)fftwf_alloc_complex(n);
        decoder->fft_out = (float *)fftwf_alloc_complex(n);
    } else {
        decoder->fft_in = fftwf_alloc_real(n);
        decoder->fft_out = (float *)fftwf_alloc_complex(n / 2 + 1);
    }
    if (!decoder->fft_in || !decoder->fft_out) {
        errno = ENOMEM;
        return 0;
    }
    decoder->zero_run = n;
    if (!make_windows(decoder->windows, n, (double)decoder->geometry.sample_rate))
        return 0;

    if (decoder->is_iq)
        decoder->fft_plan =
            fftwf_plan_dft_1d((int)n, (fftwf_complex *)decoder->fft_in,
                              (fftwf_complex *)decoder->fft_out, FFTW_FORWARD, FFTW_ESTIMATE);
    else
        decoder->fft_plan = fftwf_plan_dft_r2c_1d((int)n, decoder->fft_in,
                                                  (fftwf_complex *)decoder->fft_out, FFTW_ESTIMATE);
    if (!decoder->fft_plan) {
        errno = ENOMEM;
        return 0;
    }
    return 1;
}

double kl_frontend_noise_power(const keyloom_decoder *decoder, double rms)
{
    const uint64_t n = decoder->geometry.fft_size;
    double energy = 0.0;
    for (uint64_t k = 0; k < n; k++)
        energy += (double)decoder->windows[k] * (double)decoder->windows[k];
    /* Complex noise has its variance in I and again in Q. */
    if (decoder->is_iq)
        return 2.0 * rms * rms * energy * (double)iq_power_scale;
    return rms * rms * energy * (double)real_power_scale;
}

void kl_frontend_delete(keyloom_decoder *decoder)
{
    if (decoder->fft_plan)
        fftwf_destroy_plan(decoder->fft_plan);
    fftwf_free(decoder->fft_in);
    fftwf_free(decoder->fft_out);
    free(decoder->windows);
    free(decoder->ring_i);
    free(decoder->ring_q);
    free(decoder->ring_s16);
    decoder->fft_plan = NULL;
    decoder->fft_in = NULL;
    decoder->fft_out = NULL;
    decoder->windows = NULL;
    decoder->ring_i = NULL;
    decoder->ring_q = NULL;
    decoder->ring_s16 = NULL;
}

const float *kl_frontend_window(const keyloom_decoder *decoder)
{
    const float *wide = decoder->windows;
    const float *narrow = decoder->windows + decoder->geometry.fft_size;
    if (!(decoder->band_median > 0.0f) || decoder->active_count == 0)
        return wide;
    float best_quality = 0.0f;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        const keyloom_slot *slot = decoder->active[i];
        if (!(slot->quality < narrow_max_quality) ||
            !(decoder->contrast[slot->bin] < narrow_max_contrast))
            return wide;
        if (i == 0 || slot->quality > best_quality)
            best_quality = slot->quality;
    }
    return best_quality >= narrow_min_quality ? narrow : wide;
}

/* Four vector rounds an iteration: a round is short (loads, products, interleaving, stores), so
 * the loop's own count and branch were a fifth of it. */
KL_ELEMENTWISE void kl_window_iq(float *out, const float *i, const float *q, const float *w,
                                 size_t count)
{
#pragma GCC unroll 4
    for (size_t k = 0; k < count; k++) {
        out[2 * k] = i[k] * w[k];
        out[2 * k + 1] = q[k] * w[k];
    }
}

/* Pairs first to last: each value scaled, then windowed, as the float ring's values are. */
static inline void window_pairs(float *out, const int16_t *pairs, const float *w, size_t first,
                                size_t last)
{
    for (size_t k = first; k < last; k++) {
        out[2 * k] = (float)pairs[2 * k] * kl_s16_scale * w[k];
        out[2 * k + 1] = (float)pairs[2 * k + 1] * kl_s16_scale * w[k];
    }
}

#if KL_LOAD_TIME_CHOICE
/* Written out for AVX2: converted where they lie, eight pairs already sit as the transform wants
 * them and only the window values need doubling; the compiler, left to itself, takes the pairs
 * apart and puts them together again, slower than the float ring's pass. Unrolled as
 * kl_window_iq is. The results are those of window_pairs: the same products in the same order. */
__attribute__((target("avx2"))) void kl_window_iq_s16(float *out, const int16_t *pairs,
                                                      const float *w, size_t count)
{
    const __m256 scale = _mm256_set1_ps(kl_s16_scale);
    const __m256i first_four = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i last_four = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    size_t k = 0;
#pragma GCC unroll 4
    for (; k + 8 <= count; k += 8) {
        const __m256 w8 = _mm256_loadu_ps(w + k);
        const __m256i low =
            _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(pairs + 2 * k)));
        const __m256i high =
            _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(pairs + 2 * k + 8)));
        const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(low), scale);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(high), scale);
        _mm256_storeu_ps(out + 2 * k, _mm256_mul_ps(a, _mm256_permutevar8x32_ps(w8, first_four)));
        _mm256_storeu_ps(out + 2 * k + 8,
                         _mm256_mul_ps(b, _mm256_permutevar8x32_ps(w8, last_four)));
    }
    window_pairs(out, pairs, w, k, count);
}

__attribute__((target("default"))) void kl_window_iq_s16(float *out, const int16_t *pairs,
                                                         const float *w, size_t count)
{
    window_pairs(out, pairs, w, 0, count);
}
#else
void kl_window_iq_s16(float *out, const int16_t *pairs, const float *w, size_t count)
{
    window_pairs(out, pairs, w, 0, count);
}
#endif

/* Real input: out[k] = ring[k] * w[k]; unrolled like kl_window_iq, its rounds being shorter still.
 */
KL_ELEMENTWISE static void window_real(float *out, const float *ring, const float *w, size_t count)
{
#pragma GCC unroll 2
    for (size_t k = 0; k < count; k++)
        out[k] = ring[k] * w[k];
}

/* The quiet comparison (islessequal) lets the compiler vectorise the loop; the ordinary one may
 * trap on NaN and so keep it scalar. Every kept power is +0 or positive, so one is positive
 * exactly when its bits are not all zero: an OR of the bits, one instruction a vector, tells
 * whether any is. */
KL_ELEMENTWISE int kl_frontend_power(float *out, const float *spectrum, size_t count, float scale)
{
    uint32_t seen = 0;
    for (size_t k = 0; k < count; k++) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float power = (re * re + im * im) * scale;
        uint32_t bits;
        memcpy(&bits, &power, sizeof bits);
        /* A sum of squares is never negative: NaN and infinity fail this test alike and become
         * +0, through a bit mask that the vector loop applies once for the row and the OR. */
        bits &= (uint32_t) - (int32_t)islessequal(power, FLT_MAX);
        memcpy(&out[k], &bits, sizeof bits);
        seen |= bits;
    }
    return seen != 0;
}

void kl_frontend_frame(keyloom_decoder *decoder)
{
    const size_t n = (size_t)decoder->geometry.fft_size;
    if (decoder->zero_run == n) {
        kl_band_silence(decoder);
        return;
    }
    const float *w = kl_frontend_window(decoder);
    const size_t pos = (size_t)decoder->ring_pos;
    const size_t tail = n - pos;
    float scale;
    if (kl_ring_is_s16(decoder)) {
        kl_window_iq_s16(decoder->fft_in, decoder->ring_s16 + 2 * pos, w, tail);
        kl_window_iq_s16(decoder->fft_in + 2 * tail, decoder->ring_s16, w + tail, pos);
        scale = iq_power_scale;
    } else if (decoder->is_iq) {
        kl_window_iq(decoder->fft_in, decoder->ring_i + pos, decoder->ring_q + pos, w, tail);
        kl_window_iq(decoder->fft_in + 2 * tail, decoder->ring_i, decoder->ring_q, w + tail, pos);
        scale = iq_power_scale;
    } else {
        window_real(decoder->fft_in, decoder->ring_i + pos, w, tail);
        window_real(decoder->fft_in + tail, decoder->ring_i, w + tail, pos);
        scale = real_power_scale;
    }
    fftwf_execute(decoder->fft_plan);

    const int32_t u = decoder->first_bin;
    const size_t bins = (size_t)decoder->bins;
    float *row = kl_band_next_row(decoder);
    int any;
    if (u >= 0) {
        any = kl_frontend_power(row, decoder->fft_out + 2 * (size_t)u, bins, scale);
    } else {
        /* Negative frequencies lie at the top of the complex transform. */
        const size_t below = (size_t)-u < bins ? (size_t)-u : bins;
        any = kl_frontend_power(row, decoder->fft_out + 2 * (n - (size_t)-u), below, scale);
        any |= kl_frontend_power(row + below, decoder->fft_out, bins - below, scale);
    }
    if (any)
        kl_band_frame(decoder, row);
    else
        kl_band_silence(decoder);
}
