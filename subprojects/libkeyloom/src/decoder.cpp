/* The decoder handle's life cycle: configuration, creation, deletion, reset, I/Q retuning and the
 * geometry. */
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "keyloom.h"
#include "keyloom_internal.h"

/* The default hop at every sample rate; all time constants are counted in frames of this length. */
static const double nominal_frame_seconds = kl_nominal_frame_ms / 1000.0;
/* The automatic analysis window is twice this long. */
static const double half_window_seconds = 0.064;
// Bounds on the hop in seconds, checked in configure against hop / sample_rate whether the hop was
// given or derived; at 48000 Hz they admit hops from 240 to 960 samples.
static const double min_hop_seconds = 0.005;
static const double max_hop_seconds = 0.02;
// Bounds on the FFT size; configure also requires it to be even and at least as long as the hop.
static const uint64_t min_fft_size = 64;
static const uint64_t max_fft_size = 2147483647u;
// After the upper edge is clipped to the spectrum, the band must still span at least this many
// bins, or configure fails.
static const int64_t min_band_bins = 32;
// A nonzero wpm must lie in this range; configure also accepts exactly zero.
static const float min_wpm = 5.0f;
static const float max_wpm = 80.0f;
// Used only when create gets no config in I/Q mode: the default band then runs from -1200 Hz to
// +1200 Hz.
static const double default_iq_edge_hz = 1200.0;
/* The word-token arrays of the slots are sized for at most this many word-model states. */
static const int32_t max_word_states = 3963;

/* Rows of the band's power history, in nominal frames. */
static const double history_nominal_frames = 200.0;
/* Frames at the start of the input before peaks are looked for, in nominal frames. */
static const double warmup_nominal_frames = 8.0;
/* Period of the band median, the channels' de-duplication and their re-sorting, nominal frames. */
static const double median_period_nominal_frames = 32.0;
/* A quiet channel holds its measures after twice this many idle nominal frames. */
static const double silence_limit_nominal_frames = 141.0;

/* Per-frame decay constants at the nominal frame length. */
static const float power_decay_nominal = 0.97f;
// scaled_decay raises each of these to time_scale; a hop twice the nominal one gives a contrast
// decay of 0.8^2 = 0.64 per frame.
static const float contrast_decay_nominal = 0.8f;
static const float noise_decay_nominal = 0.99f;

// 2 MiB: the boundary alloc_slots aligns the slots to, and the reason for its spare slots.
static const size_t huge_page_bytes = (size_t)2 << 20;

/* What a configuration derives to; filled on a scratch record so that a failed check changes
 * nothing. */
struct layout {
    // The configuration as passed in, kept whole so that kl_retune_iq can change only the band
    // edges.
    keyloom_config config;
    keyloom_geometry geometry;
    // Index of the lowest band bin; in I/Q mode it can be negative, down to -fft_size/2.
    int32_t first_bin;
    int32_t bins;
    // Frame counts converted from nominal frames by kl_frames_at_scale at this layout's
    // time_scale.
    int32_t history_frames;
    int32_t warmup_frames;
    int32_t median_period;
    int32_t silence_limit;
    // hop_seconds divided by the nominal frame length; it is 1 when the hop is the nominal one.
    double time_scale;
    // Per-frame decays already scaled to this hop.
    float power_decay;
    float contrast_decay;
    float noise_decay;
};

// Gives the same decay per second at any hop: nominal^time_scale, so at time_scale 0.5 a nominal
// 0.99 becomes about 0.995.
static float scaled_decay(float nominal, double time_scale)
{
    return (float)pow((double)nominal, time_scale);
}

/* Validates a configuration and derives the geometry and time constants; EINVAL on the first
 * failed check. */
static int configure(const keyloom_config *config, int is_iq, struct layout *out)
{
    // rate is only used after the zero check, which keeps the divisions by rate below finite.
    const double rate = (double)config->sample_rate;
    if (config->sample_rate == 0) {
        errno = EINVAL;
        return 0;
    }
    // A NaN edge would pass every ordered comparison below, since they are all false for NaN, so
    // it is rejected here.
    if (!isfinite(config->low_hz) || !isfinite(config->high_hz)) {
        errno = EINVAL;
        return 0;
    }
    // I/Q input carries negative frequencies down to -rate/2; real input starts at 0 Hz.
    const double lower_limit = is_iq ? -rate / 2.0 : 0.0;
    if ((double)config->low_hz < lower_limit) {
        errno = EINVAL;
        return 0;
    }
    if (config->low_hz >= config->high_hz) {
        errno = EINVAL;
        return 0;
    }
    // The upper edge may reach half the sample rate but not exceed it.
    if ((double)config->high_hz > rate / 2.0) {
        errno = EINVAL;
        return 0;
    }
    // The upper limit keeps max_channels * sizeof(keyloom_slot) within size_t.
    if (config->max_channels == 0 || config->max_channels > SIZE_MAX / sizeof(keyloom_slot)) {
        errno = EINVAL;
        return 0;
    }
    const float wpm = config->wpm;
    // Infinity and NaN fail here too: NaN through isfinite, and infinity through both isfinite and
    // the max_wpm bound.
    if (!isfinite(wpm) || wpm < 0.0f || (wpm > 0.0f && wpm < min_wpm) || wpm > max_wpm) {
        errno = EINVAL;
        return 0;
    }

    // The default window is twice a rounded half window, so it is always even; at 48000 Hz it is 2
    // * 3072 = 6144, and at 44100 Hz it is 2 * 2822 = 5644.
    const uint64_t n = config->fft_size != 0
                           ? config->fft_size
                           : 2u * (uint64_t)floor(half_window_seconds * rate + 0.5);
    // The default hop is the nominal frame length rounded to whole samples at this rate.
    const uint64_t h =
        config->hop != 0 ? config->hop : (uint64_t)floor(nominal_frame_seconds * rate + 0.5);
    const double hop_seconds = (double)h / rate;
    if (n < min_fft_size || n > max_fft_size || n % 2 != 0 || h < 1 || h > n ||
        hop_seconds < min_hop_seconds || hop_seconds > max_hop_seconds) {
        errno = EINVAL;
        return 0;
    }

    // The band edges are rounded to the nearest bin; with the defaults at 48000 Hz and n 6144, 200
    // Hz gives u 26 and 1200 Hz gives v 154.
    const int64_t u = (int64_t)floor((double)config->low_hz * (double)n / rate + 0.5);
    const int64_t v = (int64_t)floor((double)config->high_hz * (double)n / rate + 0.5);
    const int64_t half = (int64_t)(n / 2);
    // Real input has bins 0 to n/2 inclusive, and I/Q input has bins -n/2 to n/2 - 1, so end clips
    // v to the bins that exist; the defaults keep 128 bins.
    const int64_t limit = is_iq ? half : half + 1;
    const int64_t end = v < limit ? v : limit;
    const int64_t bins = end - u;
    if (bins < min_band_bins || u < (is_iq ? -half : 0)) {
        errno = EINVAL;
        return 0;
    }

    // out is written only after the checks above, and the caller keeps it only if configure also
    // passes the overflow check at the end.
    out->config = *config;
    out->geometry.sample_rate = config->sample_rate;
    out->geometry.fft_size = n;
    out->geometry.hop = h;
    out->geometry.bin_count = (uint64_t)bins;
    // This is the centre of bin u, which can differ from low_hz by up to half a bin; 26 * 7.8125
    // gives 203.125 Hz.
    out->geometry.first_bin_hz = (float)((double)u * rate / (double)n);
    out->geometry.bin_hz = (float)(rate / (double)n);
    out->geometry.hop_seconds = (float)hop_seconds;
    out->first_bin = (int32_t)u;
    out->bins = (int32_t)bins;
    out->time_scale = hop_seconds / nominal_frame_seconds;
    out->power_decay = scaled_decay(power_decay_nominal, out->time_scale);
    out->contrast_decay = scaled_decay(contrast_decay_nominal, out->time_scale);
    out->noise_decay = scaled_decay(noise_decay_nominal, out->time_scale);
    out->history_frames = kl_frames_at_scale(out->time_scale, history_nominal_frames);
    out->warmup_frames = kl_frames_at_scale(out->time_scale, warmup_nominal_frames);
    out->median_period = kl_frames_at_scale(out->time_scale, median_period_nominal_frames);
    // Doubled, as the comment on silence_limit_nominal_frames says.
    out->silence_limit = 2 * kl_frames_at_scale(out->time_scale, silence_limit_nominal_frames);

    // Keeps bins * history_frames * sizeof(float) within size_t for the history allocation and the
    // memsets over it.
    if ((uint64_t)out->history_frames > SIZE_MAX / sizeof(float) / (uint64_t)bins) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

// Called only with a layout that configure accepted, so a failed configuration never reaches the
// decoder.
static void adopt_layout(keyloom_decoder *decoder, const struct layout *layout)
{
    decoder->config = layout->config;
    decoder->geometry = layout->geometry;
    decoder->first_bin = layout->first_bin;
    decoder->bins = layout->bins;
    decoder->history_frames = layout->history_frames;
    decoder->warmup_frames = layout->warmup_frames;
    decoder->median_period = layout->median_period;
    decoder->silence_limit = layout->silence_limit;
    decoder->time_scale = layout->time_scale;
    decoder->power_decay = layout->power_decay;
    decoder->contrast_decay = layout->contrast_decay;
    decoder->noise_decay = layout->noise_decay;
}

/* The per-bin arrays, allocated together so that a retune can swap them as one. */
struct bin_arrays {
    float *power_row;
    float *smoothed_power;
    float *contrast;
    // Holds history_frames rows of bins floats each; row r starts at r * bins, as kl_retune_iq
    // indexes it.
    float *power_history;
    float *zero_row;
    uint64_t *peak_marks;
};

// free ignores NULL, so this can also release a set that was only partly allocated.
static void free_bin_arrays(struct bin_arrays *arrays)
{
    free(arrays->power_row);
    free(arrays->smoothed_power);
    free(arrays->contrast);
    free(arrays->power_history);
    free(arrays->zero_row);
    free(arrays->peak_marks);
}

/* A frame visits every active slot, and a slot is about half a megabyte: on small pages the
 * searches lose much time to page-table walks. The slots start on a huge-page boundary, with
 * spare slots to leave room for it, and the kernel is asked to back them with huge pages where
 * it allows them. Returns the allocation, to be freed; NULL when it failed. */
static void *alloc_slots(size_t count, keyloom_slot **slots)
{
    // Aligning to a huge page then also aligns each slot.
    static_assert(alignof(keyloom_slot) <= huge_page_bytes, "a huge page aligns a slot");
    // Rounding the start up moves it by less than 2 MiB, so ceil(2 MiB / slot size) spare slots
    // always leave count whole slots after it.
    const size_t spare = (huge_page_bytes + sizeof(keyloom_slot) - 1) / sizeof(keyloom_slot);
    // calloc zeroes the slots, so each one starts unused, unlocked and without tokens.
    void *block = calloc(count + spare, sizeof(keyloom_slot));
    if (!block)
        return NULL;
    const uintptr_t mask = (uintptr_t)huge_page_bytes - 1;
    *slots = (keyloom_slot *)(((uintptr_t)block + mask) & ~mask);
#if defined(MADV_HUGEPAGE)
    /* Only advice: without huge pages the slots work the same, just slower. */
    (void)madvise(*slots, count * sizeof(keyloom_slot), MADV_HUGEPAGE);
#endif
    // The caller frees this block, not the aligned slots pointer, which may lie inside it.
    return block;
}

// All arrays start zeroed; on any failure every array is freed and errno is ENOMEM, so the caller
// has nothing to release.
static int alloc_bin_arrays(struct bin_arrays *arrays, size_t bins, size_t history_frames)
{
    arrays->power_row = (float *)calloc(bins, sizeof(float));
    arrays->smoothed_power = (float *)calloc(bins, sizeof(float));
    arrays->contrast = (float *)calloc(bins, sizeof(float));
    arrays->power_history = (float *)calloc(bins * history_frames, sizeof(float));
    arrays->zero_row = (float *)calloc(bins, sizeof(float));
    arrays->peak_marks = (uint64_t *)calloc(kl_band_mark_words(bins), sizeof(uint64_t));
    if (!arrays->power_row || !arrays->smoothed_power || !arrays->contrast ||
        !arrays->power_history || !arrays->zero_row || !arrays->peak_marks) {
        free_bin_arrays(arrays);
        errno = ENOMEM;
        return 0;
    }
    return 1;
}

// The decoder takes ownership; its old arrays must already be freed or still be held elsewhere.
static void take_bin_arrays(keyloom_decoder *decoder, const struct bin_arrays *arrays)
{
    decoder->power_row = arrays->power_row;
    decoder->smoothed_power = arrays->smoothed_power;
    decoder->contrast = arrays->contrast;
    decoder->power_history = arrays->power_history;
    decoder->zero_row = arrays->zero_row;
    decoder->peak_marks = arrays->peak_marks;
}

static struct bin_arrays decoder_bin_arrays(const keyloom_decoder *decoder)
{
    struct bin_arrays arrays = {decoder->power_row, decoder->smoothed_power,
                                decoder->contrast,  decoder->power_history,
                                decoder->zero_row,  decoder->peak_marks};
    return arrays;
}

/* The ring and the history start afresh: no window holds silence of the input. */
static void forget_input_silence(keyloom_decoder *decoder)
{
    decoder->hop_heard = 0;
    decoder->zero_hops = 0;
    // clear_hops is restored to the hop count that kl_window_hops gives for this decoder.
    decoder->clear_hops = kl_window_hops(decoder);
    decoder->mute_samples = 0;
    decoder->unmuted_hops = 0;
    decoder->mute_seen = 0;
    decoder->hop_muted = 0;
    decoder->median_owed = 0;
    // hushed_flags holds history_frames bytes, so it must be allocated before this is called.
    memset(decoder->hushed_flags, 0, (size_t)decoder->history_frames);
    kl_gap_forget(decoder);
}

// NULL is ignored; create's calloc leaves every pointer freed here NULL until it is set, so
// abandon can call this at any stage.
void kl_delete(keyloom_decoder *decoder)
{
    if (!decoder)
        return;
    kl_frontend_delete(decoder);
    kl_parallel_delete(decoder);
    struct bin_arrays arrays = decoder_bin_arrays(decoder);
    free_bin_arrays(&arrays);
    free(decoder->idle_flags);
    free(decoder->hushed_flags);
    // slots is NULL when alloc_slots failed; a slot whose tokens were not yet allocated still
    // holds NULL from calloc.
    if (decoder->slots)
        for (uint64_t i = 0; i < decoder->config.max_channels; i++)
            free(decoder->slots[i].word.tokens);
    free(decoder->slot_block);
    free(decoder->active);
    free(decoder->work);
    free(decoder->waiting);
    free(decoder);
}

/* Frees a partly built decoder; errno keeps the code of the failure. */
static keyloom_decoder *abandon(keyloom_decoder *decoder, int error)
{
    kl_delete(decoder);
    errno = error;
    return NULL;
}

// Builds in dependency order: layout, word model, per-bin arrays, slots and their tokens, then
// frontend, gap state and threads; any failure frees everything built so far.
static keyloom_decoder *create(const keyloom_config *config, int is_iq, size_t threads)
{
    keyloom_decoder *decoder = (keyloom_decoder *)calloc(1, sizeof(keyloom_decoder));
    if (!decoder) {
        errno = ENOMEM;
        return NULL;
    }
    decoder->is_iq = is_iq;

    keyloom_config defaults;
    if (!config) {
        kl_config_init(&defaults);
        if (is_iq) {
            defaults.low_hz = (float)-default_iq_edge_hz;
            defaults.high_hz = (float)default_iq_edge_hz;
        }
        config = &defaults;
    }
    struct layout layout;
    // configure has already set errno to EINVAL, and abandon passes it on.
    if (!configure(config, is_iq, &layout))
        return abandon(decoder, errno);
    adopt_layout(decoder, &layout);

    if (!kl_model_init(&decoder->word_model))
        return abandon(decoder, ENOMEM);
    // The word model is rejected with EOVERFLOW when it has more states than max_word_states.
    if (decoder->word_model.state_count > max_word_states)
        return abandon(decoder, EOVERFLOW);

    const size_t bins = (size_t)decoder->bins;
    const size_t history_frames = (size_t)decoder->history_frames;
    const size_t max_channels = (size_t)decoder->config.max_channels;
    struct bin_arrays arrays;
    if (!alloc_bin_arrays(&arrays, bins, history_frames))
        return abandon(decoder, ENOMEM);
    take_bin_arrays(decoder, &arrays);
    // malloc is enough here because every byte is set to 1 below once all allocations have
    // succeeded.
    decoder->idle_flags = (uint8_t *)malloc(history_frames);
    decoder->hushed_flags = (uint8_t *)calloc(history_frames, 1);
    decoder->slot_block = alloc_slots(max_channels, &decoder->slots);
    decoder->active = (keyloom_slot **)calloc(max_channels, sizeof(keyloom_slot *));
    decoder->work = (keyloom_slot **)calloc(max_channels, sizeof(keyloom_slot *));
    decoder->waiting = (keyloom_slot **)calloc(max_channels, sizeof(keyloom_slot *));
    if (!decoder->idle_flags || !decoder->hushed_flags || !decoder->slots || !decoder->active ||
        !decoder->work || !decoder->waiting)
        return abandon(decoder, ENOMEM);
    // Every history row starts idle; kl_retune_iq skips idle rows when it shifts the history.
    memset(decoder->idle_flags, 1, history_frames);
    forget_input_silence(decoder);
    decoder->band_clear = 1;
    // These are the budgets that kl_channels_catch_up divides among waiting channels.
    decoder->call_work_limit = KL_CALL_WORK;
    decoder->frame_queue_work = KL_FRAME_QUEUE_WORK;
    for (size_t i = 0; i < max_channels; i++) {
        keyloom_word_token *tokens = (keyloom_word_token *)calloc(
            (size_t)decoder->word_model.state_count, sizeof(keyloom_word_token));
        if (!tokens)
            return abandon(decoder, ENOMEM);
        decoder->slots[i].word.tokens = tokens;
    }

    if (!kl_frontend_init(decoder))
        return abandon(decoder, errno);
    kl_gap_init(decoder);

    if (!kl_parallel_init(decoder, threads))
        return abandon(decoder, errno);
    return decoder;
}

keyloom_decoder *kl_new(const keyloom_config *config)
{
    return create(config, 0, 1);
}

keyloom_decoder *kl_new_iq(const keyloom_config *config)
{
    return create(config, 1, 1);
}

keyloom_decoder *kl_new_with_threads(const keyloom_config *config, size_t threads)
{
    return create(config, 0, threads);
}

keyloom_decoder *kl_new_iq_with_threads(const keyloom_config *config, size_t threads)
{
    return create(config, 1, threads);
}

// 0 for a NULL handle.
size_t kl_get_thread_count(const keyloom_decoder *decoder)
{
    return decoder ? (size_t)decoder->thread_count : 0;
}

static void clear_rings(keyloom_decoder *decoder)
{
    const size_t n = (size_t)decoder->geometry.fft_size;
    memset(decoder->ring_i, 0, n * sizeof(float));
    if (decoder->ring_q)
        memset(decoder->ring_q, 0, n * sizeof(float));
    if (decoder->ring_s16) {
        // The s16 ring holds 2 * n values, so its size differs from that of the float rings.
        memset(decoder->ring_s16, 0, 2 * n * sizeof(int16_t));
        decoder->s16_run = n;
    }
}

static void free_slot(keyloom_decoder *decoder, keyloom_slot *slot)
{
    slot->in_use = 0;
    slot->locked = 0;
    // Clears the selection so that selected never points at a freed slot.
    if (decoder->selected == slot)
        decoder->selected = NULL;
}

// Keeps the configuration and every allocation, and zeroes or restores the per-input state to what
// create left.
int kl_reset(keyloom_decoder *decoder)
{
    if (!decoder) {
        errno = EINVAL;
        return 0;
    }
    const size_t bins = (size_t)decoder->bins;
    const size_t history_frames = (size_t)decoder->history_frames;
    clear_rings(decoder);
    memset(decoder->power_row, 0, bins * sizeof(float));
    memset(decoder->smoothed_power, 0, bins * sizeof(float));
    memset(decoder->contrast, 0, bins * sizeof(float));
    memset(decoder->peak_marks, 0, kl_band_mark_words(bins) * sizeof(uint64_t));
    memset(decoder->power_history, 0, bins * history_frames * sizeof(float));
    memset(decoder->idle_flags, 1, history_frames);
    forget_input_silence(decoder);
    for (uint64_t i = 0; i < decoder->config.max_channels; i++)
        free_slot(decoder, &decoder->slots[i]);
    decoder->frame_count = 0;
    decoder->bin_residue = 0.0;
    decoder->ring_pos = 0;
    decoder->hop_fill = 0;
    decoder->active_count = 0;
    decoder->waiting_count = 0;
    decoder->band_median = 0.0f;
    decoder->input_kind = 0;
    decoder->flushed = 0;
    // kl_retune_iq tests zero_run against fft_size to skip rotating the rings, so this value
    // matches the cleared rings.
    decoder->zero_run = decoder->geometry.fft_size;
    decoder->band_clear = 1;
    decoder->selected = NULL;
    return 1;
}

int kl_get_geometry(const keyloom_decoder *decoder, keyloom_geometry *geometry)
{
    if (!decoder || !geometry) {
        errno = EINVAL;
        return 0;
    }
    *geometry = decoder->geometry;
    return 1;
}

/* dst[j] = src[j - delta] where that index lies in the old band, else 0. dst and src may be the
 * same array when the bin count is unchanged. */
static void shift_bins(float *dst, const float *src, int64_t old_bins, int64_t new_bins,
                       int64_t delta)
{
    // With 128 old bins, 128 new bins and delta 3: begin 3, end 128; src[0..124] moves to
    // dst[3..127] and dst[0..2] is zeroed. memmove allows dst to be src.
    int64_t begin = delta > 0 ? delta : 0;
    int64_t end = old_bins + delta < new_bins ? old_bins + delta : new_bins;
    // When no old bin lands inside the new band, the whole row becomes zero.
    if (begin >= end) {
        memset(dst, 0, (size_t)new_bins * sizeof(float));
        return;
    }
    memmove(dst + begin, src + (begin - delta), (size_t)(end - begin) * sizeof(float));
    memset(dst, 0, (size_t)begin * sizeof(float));
    memset(dst + end, 0, (size_t)(new_bins - end) * sizeof(float));
}

/* Turns the stored samples so that they join the new ones, which already carry the shift,
 * without a phase jump. */
static void rotate_rings(keyloom_decoder *decoder, double shift_hz)
{
    const uint64_t n = decoder->geometry.fft_size;
    const double rate = (double)decoder->geometry.sample_rate;
    const double two_pi = 2.0 * M_PI;
    // The oldest stored sample, at ring_pos, is turned by -2*pi*shift*n/rate and each later one by
    // one step more, so after n steps the phase is 0 exactly where the new samples begin.
    const double start_phase = -two_pi * shift_hz * (double)n / rate;
    const double step_phase = two_pi * shift_hz / rate;
    // The rotation advances by complex multiplication, which avoids a cos and sin call per sample.
    double rot_re = cos(start_phase);
    double rot_im = sin(start_phase);
    const double step_re = cos(step_phase);
    const double step_im = sin(step_phase);
    kl_input_leave_s16_ring(decoder);
    uint64_t index = decoder->ring_pos;
    for (uint64_t k = 0; k < n; k++) {
        const double i = (double)decoder->ring_i[index];
        const double q = (double)decoder->ring_q[index];
        decoder->ring_i[index] = (float)(i * rot_re - q * rot_im);
        decoder->ring_q[index] = (float)(i * rot_im + q * rot_re);
        const double next_re = rot_re * step_re - rot_im * step_im;
        const double next_im = rot_re * step_im + rot_im * step_re;
        rot_re = next_re;
        rot_im = next_im;
        index = index + 1 == n ? 0 : index + 1;
    }
}

int kl_retune_iq(keyloom_decoder *decoder, double shift_hz, float low_hz, float high_hz)
{
    // The negated <= also rejects a NaN shift; a flushed decoder cannot be retuned.
    if (!decoder || !decoder->is_iq || decoder->flushed ||
        !(fabs(shift_hz) <= (double)decoder->geometry.sample_rate)) {
        errno = EINVAL;
        return 0;
    }
    keyloom_config config = decoder->config;
    config.low_hz = low_hz;
    config.high_hz = high_hz;
    struct layout layout;
    // configure sets errno on failure, and nothing has been changed yet.
    if (!configure(&config, 1, &layout))
        return 0;

    // The shift in bins plus the fraction left over from earlier retunes; with 7.8125 Hz bins, two
    // 10 Hz shifts give c 1.28, d 1, residue 0.28, and then c 1.56, d 2, residue -0.44, so the
    // fractions do not drift.
    const double c = shift_hz / (double)decoder->geometry.bin_hz + decoder->bin_residue;
    const double d = floor(c + 0.5);
    // Old bin b maps to new bin b + delta: the whole-bin shift plus the move of the band's first
    // bin.
    const int64_t delta = (int64_t)decoder->first_bin - (int64_t)layout.first_bin + (int64_t)d;
    const int64_t old_bins = decoder->bins;
    const int64_t new_bins = layout.bins;
    const size_t history_frames = (size_t)decoder->history_frames;

    struct bin_arrays old_arrays = decoder_bin_arrays(decoder);
    struct bin_arrays new_arrays = old_arrays;
    // Allocation comes before anything changes, so a failure leaves the decoder as it was.
    if (new_bins != old_bins && !alloc_bin_arrays(&new_arrays, (size_t)new_bins, history_frames))
        return 0;
    /* The frames before the retune are searched before it, as they came, and a channel it removes
     * leaves nothing waiting. */
    kl_channels_settle(decoder);

    // When the bin count is unchanged, new_arrays are the old arrays and the shift happens in
    // place.
    if (new_bins != old_bins || delta != 0) {
        shift_bins(new_arrays.smoothed_power, old_arrays.smoothed_power, old_bins, new_bins, delta);
        shift_bins(new_arrays.contrast, old_arrays.contrast, old_bins, new_bins, delta);
        for (size_t row = 0; row < history_frames; row++) {
            // Rows marked idle are not shifted.
            if (decoder->idle_flags[row])
                continue;
            shift_bins(new_arrays.power_history + row * (size_t)new_bins,
                       old_arrays.power_history + row * (size_t)old_bins, old_bins, new_bins,
                       delta);
        }
    }
    // The current power row and the peak marks are cleared, not shifted.
    memset(new_arrays.power_row, 0, (size_t)new_bins * sizeof(float));
    memset(new_arrays.peak_marks, 0, kl_band_mark_words((size_t)new_bins) * sizeof(uint64_t));
    // Only a new size swaps arrays; same-sized arrays were shifted in place above.
    if (new_bins != old_bins) {
        free_bin_arrays(&old_arrays);
        take_bin_arrays(decoder, &new_arrays);
    }

    // No old bin falls inside the new band, so the input state restarts as kl_reset leaves it, and
    // the band median does too.
    if (delta <= -old_bins || delta >= new_bins) {
        clear_rings(decoder);
        memset(decoder->idle_flags, 1, history_frames);
        forget_input_silence(decoder);
        decoder->band_median = 0.0f;
        decoder->zero_run = decoder->geometry.fft_size;
    } else if (shift_hz != 0.0 && decoder->zero_run != decoder->geometry.fft_size) {
        rotate_rings(decoder, shift_hz);
    }

    // Adopted only after the shift, which needed the old first_bin and bin count.
    adopt_layout(decoder, &layout);
    decoder->bin_residue = c - d;

    uint64_t kept = 0;
    // Channels move by delta and stay, in their order, only when they lie at least kl_edge_bins
    // from either edge; the others are freed.
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        const int64_t bin = (int64_t)slot->bin + delta;
        if (bin >= kl_edge_bins && bin < new_bins - kl_edge_bins) {
            slot->bin = (int32_t)bin;
            decoder->active[kept++] = slot;
        } else {
            free_slot(decoder, slot);
        }
    }
    decoder->active_count = kept;
    // Runs after the active list has been compacted, so it sees only the channels that remain.
    kl_band_select(decoder);
    return 1;
}

void kl_config_init(keyloom_config *config)
{
    // A NULL config is ignored.
    if (!config)
        return;
    config->sample_rate = 48000;
    config->fft_size = 0;
    config->hop = 0;
    config->low_hz = 200.0f;
    config->high_hz = 1200.0f;
    config->max_channels = 32;
    config->wpm = 0.0f;
}
