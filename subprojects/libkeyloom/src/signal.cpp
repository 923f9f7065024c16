#include <math.h>
#include <stddef.h>
#include <string.h>

#include "keyloom_internal.h"

/* ---- sliding-window filters ---- */

static int32_t clamp_window(int32_t window)
{
    if (window < 1)
        return 1;
    return window > KL_FILTER_CAPACITY ? KL_FILTER_CAPACITY : window;
}

int32_t kl_filter_values(int32_t window)
{
    const int32_t n = clamp_window(window);
    return n > KL_FILTER_CAPACITY / 2 ? KL_FILTER_CAPACITY : 2 * n;
}

void kl_filter_init(keyloom_filter *filter, float *values, int32_t window)
{
    *filter = keyloom_filter{};
    filter->values = values;
    filter->window = clamp_window(window);
    memset(values, 0, (size_t)kl_filter_values(window) * sizeof(float));
}

/* Plain comparisons where both operands are positive (the common case, and never NaN); the
 * library functions otherwise, so that a NaN operand is ignored. */
static float extreme_of(float a, float b, int32_t want_max)
{
    if (a > 0.0f && b > 0.0f) {
        if (want_max)
            return a > b ? a : b;
        return a < b ? a : b;
    }
    return want_max ? fmaxf(a, b) : fminf(a, b);
}

/* Van Herk / Gil-Werman: values n .. 2n-1 hold the current block as pushed, values 0 .. n-2 the
 * suffix extremes of the previous block, so each push costs O(1) amortised. */
float kl_extreme(keyloom_filter *filter, float x, int32_t want_max)
{
    int32_t n = filter->window;
    if (n > KL_FILTER_CAPACITY / 2)
        n = KL_FILTER_CAPACITY / 2;

    if (!filter->started) {
        for (int32_t i = 0; i < n; i++)
            filter->values[i] = x;
        filter->index = n - 1;
        filter->pending = x;
        filter->started = 1;
        return x;
    }

    filter->index += 1;
    filter->values[filter->index] = x;

    if (filter->index == 2 * n - 1) {
        float e = x;
        for (int32_t i = n - 2; i >= 0; i--) {
            filter->values[i] = e;
            e = extreme_of(e, filter->values[n + i], want_max);
        }
        filter->index = n - 1;
        filter->pending = x;
        return e;
    }

    filter->pending = extreme_of(filter->pending, x, want_max);
    return extreme_of(filter->pending, filter->values[filter->index - n], want_max);
}

/* One step of compensated (Kahan) summation. */
static void add_compensated(float *sum, float *compensation, float value)
{
    float y = value - *compensation;
    float t = *sum + y;
    *compensation = (t - *sum) - y;
    *sum = t;
}

/* Summed in locals: the values could share memory with the record's fields, as far as the
 * compiler knows, which would store both at every step. */
static void recompute_sum(keyloom_filter *filter)
{
    const float *values = filter->values;
    float sum = 0.0f;
    float compensation = 0.0f;
    for (int32_t i = 0; i < filter->window; i++)
        add_compensated(&sum, &compensation, values[i]);
    filter->sum = sum;
    filter->compensation = compensation;
}

float kl_average(keyloom_filter *filter, float x)
{
    int32_t n = filter->window;
    int32_t k = filter->index;

    filter->values[k] = x;
    if (k == 0) {
        /* Once per window the sum is rebuilt, so rounding errors cannot build up. */
        recompute_sum(filter);
    } else {
        add_compensated(&filter->sum, &filter->compensation, -filter->pending);
        add_compensated(&filter->sum, &filter->compensation, x);
        /* A non-finite value would otherwise keep the running sum non-finite until the next
         * rebuild, up to a window after it has left; rebuilding now gives the true mean. */
        if (!isfinite(filter->sum) || !isfinite(filter->compensation))
            recompute_sum(filter);
    }

    k += 1;
    if (k == n)
        k = 0;
    filter->index = k;
    filter->pending = filter->values[k];
    return filter->sum / (float)n;
}

/* ---- channel slot and signal tracking ---- */

/* Frequency tracking looks this many bins either side, at peaks of at least this contrast. */
static const int32_t track_bins = 2;
static const float track_contrast = 7.5f;
/* Keeps every logarithm and division finite on zero power. */
static const float power_epsilon = 1e-12f;
/* Below this the noise floor counts as unknown. */
static const float noise_unknown = 1e-20f;
/* Side bins of the near and wide contrast measures, counted from the channel's bin. */
static const int32_t near_side_first = 4;
static const int32_t near_side_last = 8;
static const int32_t wide_side_first = 6;
static const int32_t wide_side_last = 10;
static_assert(wide_side_last <= kl_edge_bins, "the side bins of a channel lie inside the band");
static_assert(wide_side_last - wide_side_first == near_side_last - near_side_first,
              "both contrast measures average as many side bins");
static const float side_bins_count = (float)(2 * (near_side_last - near_side_first + 1));
/* The peak must rise above this fraction of the near sides' log product (A/16). */
static const float peak_side_weight = 0.0625f;
static const float peak_excess_limit = 140.0f;
/* Hysteresis of the signal flag on the level. */
static const float signal_on_level = 1.3f;
static const float signal_hold_level = 1.0f;
/* Threshold shaping of the peak level. */
static const float threshold_floor = 0.8f;
static const float threshold_base_gain = 0.4f;
static const float peak_level_gain = 0.35f;
static const float peak_level_limit = 3.0f;
/* Weak-signal probability: used for a channel of middling quality close to the noise. */
static const float weak_quality_low = 0.95f;
static const float weak_quality_high = 2.6f;
static const float weak_level_min = 0.55f;
static const float weak_contrast_min = 3.0f;
static const float weak_noise_ratio = 16.0f;
static const float weak_slope = 1.6f;
static const float weak_centre = 2.0f;
/* Speeds over which the wide side bins take over from the near ones (words per minute). */
static const double wide_speed_start = 28.0;
static const double wide_speed_span = 6.0;
static const float contrast_slope = 2.0f;
static const float contrast_centre = 2.0794415f; /* ln 8 */
static const float peak_level_min = 0.85f;
static const float excess_floor = 0.3f;
static const float decision_span = 5.0f;
static const float probability_min = 5e-05f;
static const float probability_max = 0.99995f;
/* Just above probability_min, as a certain key-up decision of the peak measure gives. */
static const float probability_key_up = 5.0008297e-05f;
static const float probability_low_level = 0.003f;
/* Frames above this probability count towards the signal-to-noise ratio. */
static const float snr_key_down = 0.8f;
/* A floor within this fraction of the band's median has settled (3 dB): a settled floor, the
 * lowest median of the last few, lies a dB or so below it. */
static const float settled_floor = 0.5f;

/* Time constants, nominal frames. */
static const double floor_peak_frames = 11.0;
static const double floor_valley_frames = 51.0;
static const double level_frames = 71.0;
static const double quality_frames = 141.0;
static const double threshold_peak_frames = 17.0;
static const double threshold_mean_frames = 9.0;
static const double peak_floor_frames = 111.0;
/* A one-frame spike is removed from the frame this old. */
static const double spike_age_frames = 1.0;
/* The peak level is set from the frame this old when its peak is a local maximum in time. */
static const double peak_level_age_frames = 13.0;
/* The threshold follows its base this many frames late. */
static const double threshold_delay_frames = 10.0;
static const double release_frames = 75.0;
static const double snr_frames = 2048.0;
static const double undecoded_after_frames = 500.0;
static const double retire_decoding_frames = 1000.0;
static const double retire_undecoded_frames = 200.0;

static keyloom_features *feature(keyloom_slot *slot, int32_t age)
{
    return &slot->features[(slot->feature_index + age) & (KL_FEATURE_RING - 1)];
}

static int32_t clamp_bin(const keyloom_decoder *decoder, int32_t bin)
{
    const int32_t highest = decoder->bins - 1 - kl_edge_bins;
    if (bin < kl_edge_bins)
        return kl_edge_bins;
    return bin > highest ? highest : bin;
}

/* A measure x on the real line as a probability, 0.5 at x = 0. */
static float tanh_probability(float x)
{
    return 0.5f + 0.5f * tanhf(x);
}

/* The slot's filters in the order their values are packed, with their windows. */
static keyloom_filter *slot_filter(keyloom_slot *slot, int32_t k)
{
    keyloom_filter *filters[] = {
        &slot->floor_peak,     &slot->floor_valley,   &slot->level_window, &slot->quality_window,
        &slot->threshold_peak, &slot->threshold_mean, &slot->peak_floor};
    return filters[k];
}

static const double filter_frames[KL_SLOT_FILTERS] = {
    floor_peak_frames,     floor_valley_frames,   level_frames,     quality_frames,
    threshold_peak_frames, threshold_mean_frames, peak_floor_frames};

void kl_channel_init(keyloom_decoder *decoder, keyloom_slot *slot, int32_t bin)
{
    const uint64_t f = decoder->frame_count;
    const uint64_t history_frames = (uint64_t)decoder->history_frames;
    decoder->next_id += 1;
    slot->id = decoder->next_id;
    slot->in_use = 1;
    slot->bin = bin;
    slot->state = KL_SLOT_NEW;
    slot->frames_in_state = 0;
    slot->last_signal_flag = 0;
    slot->locked = 0;
    slot->committed_flag = 0;
    slot->created_frame = f;
    slot->next_frame = f + 1 > history_frames ? f + 1 - history_frames : 1;
    slot->last_emit_frame = 0;

    slot->bin_offset = 0.0f;
    slot->noise = 0.0f;
    slot->floor_epoch = decoder->floor_epoch;
    slot->level = 0.0f;
    slot->quality = 0.0f;
    slot->probability = 0.0f;
    slot->snr_mean = 0.0f;
    slot->search_snr_mean = 0.0f;
    slot->search_snr_count = 0;
    slot->strength = 0.0f;
    slot->snr_count = 0;
    slot->signal_flag = 0;
    slot->quiet_frames = 0;
    slot->idle_frames = 0;
    float *values = slot->filter_values;
    for (int32_t k = 0; k < KL_SLOT_FILTERS; k++) {
        const int32_t window = kl_frames(decoder, filter_frames[k]);
        kl_filter_init(slot_filter(slot, k), values, window);
        values += kl_filter_values(window);
    }
    memset(slot->features, 0, sizeof slot->features);
    slot->feature_index = 0;

    kl_stats_init(&decoder->config, &slot->stats);
    slot->frame_number = 0;
    kl_segment_init(decoder, slot);
    kl_word_reset(decoder, &slot->word);
    slot->committed.count = 0;
    slot->display.count = 0;
    slot->keyed_frame = 0;
    slot->keyed_run_start = 0;
    slot->gaps_followed = 0;
    slot->tail_first = 0;
    slot->tail_count = 0;
    slot->deferred_states = 0;
    slot->committed_reset = 0;
}

/* Moves the channel towards a nearby peak through a smoothed offset, whole bins at a time. */
static void track_frequency(const keyloom_decoder *decoder, keyloom_slot *slot, const float *row)
{
    for (int32_t k = -track_bins; k <= track_bins; k++) {
        const int32_t b = slot->bin + k;
        if (!(decoder->contrast[b] > track_contrast && row[b] > row[b - 1] && row[b] > row[b + 1]))
            continue;
        const float decay = decoder->power_decay;
        slot->bin_offset = decay * slot->bin_offset + (1.0f - decay) * (float)k;
        const float r = nearbyintf(slot->bin_offset);
        slot->bin += (int32_t)r;
        slot->bin_offset -= r;
        break;
    }
    slot->bin = clamp_bin(decoder, slot->bin);
}

static void update_strength(const keyloom_decoder *decoder, keyloom_slot *slot, float power)
{
    const float decay = decoder->power_decay;
    slot->strength = decay * slot->strength + (1.0f - decay) * power;
}

/* A floor of 0 is unknown: the band median stands in, or, unknown too, the frame's own power. */
static float known_noise(const keyloom_decoder *decoder, float noise, float power)
{
    if (noise == 0.0f)
        noise = decoder->band_median;
    return noise < noise_unknown ? power : noise;
}

/* The lowest, over K(51) frames, of the band median's K(11)-frame maximum, smoothed. A frame
 * whose window held digital silence of the input teaches it nothing: its power, or the median,
 * may be far below the band's noise, and the floor would take a second to climb back. */
static void update_noise(const keyloom_decoder *decoder, keyloom_slot *slot, float power,
                         uint32_t frame_flags)
{
    if (frame_flags & KL_FRAME_HUSHED)
        return;
    /* A floor learnt while the band was not heard at all is forgotten once it is: the band's
     * median stands for it from then on. */
    const int relearn = slot->floor_epoch != decoder->floor_epoch;
    if (relearn) {
        slot->floor_epoch = decoder->floor_epoch;
        slot->floor_peak.started = 0;
        slot->floor_valley.started = 0;
    }
    const float peak = kl_extreme(&slot->floor_peak, decoder->band_median, 1);
    const float m = kl_extreme(&slot->floor_valley, peak, 0);
    const float decay = decoder->noise_decay;
    const float smoothed = relearn ? m : decay * slot->noise + (1.0f - decay) * m;
    slot->noise = known_noise(decoder, smoothed, power);
}

/* ln of the product over j = first .. last of (n(-j) n(j) + epsilon): factors in single
 * precision, product and logarithm in double. */
static float side_log(const float *row, int32_t bin, float scale, int32_t first, int32_t last)
{
    double product = 1.0;
    for (int32_t j = first; j <= last; j++)
        product *= (double)(row[bin - j] * scale * (row[bin + j] * scale) + power_epsilon);
    return (float)log(product);
}

/* The frame's measures, its powers taken relative to noise. */
static void measure(keyloom_slot *slot, const float *row, float noise, keyloom_features *entry)
{
    const float scale = 1.0f / (noise + power_epsilon);
    const float c = row[slot->bin] * scale;
    const float a = side_log(row, slot->bin, scale, near_side_first, near_side_last);
    const float b = side_log(row, slot->bin, scale, wide_side_first, wide_side_last);
    const float root = sqrtf(c);
    entry->amplitude = root;
    entry->peak_excess = fminf(fmaxf(root - expf(peak_side_weight * a), 0.0f), peak_excess_limit);
    const float centre = logf(c + power_epsilon);
    entry->contrast_near = centre - a / side_bins_count;
    entry->contrast_wide = centre - b / side_bins_count;
}

/* Removes a one-frame spike from the frame K(1) old: it keeps at most the larger of its two
 * neighbours in time. */
static float clean_peak(const keyloom_decoder *decoder, keyloom_slot *slot, float peak_excess)
{
    const float k1 = feature(slot, kl_frames(decoder, spike_age_frames))->peak_excess;
    const float k2 = feature(slot, kl_frames(decoder, spike_age_frames + 1.0))->peak_excess;
    return fminf(k1, fmaxf(k2, peak_excess));
}

/* threshold_base from the latest peak value; then the peak level and the threshold. */
static void update_threshold(const keyloom_decoder *decoder, keyloom_slot *slot, float peak_clean)
{
    keyloom_features *entry = feature(slot, 0);
    const keyloom_features *last = feature(slot, 1);
    const float peak = kl_extreme(&slot->threshold_peak, peak_clean, 1);
    const float mean = kl_average(&slot->threshold_mean, peak);
    entry->threshold_base =
        threshold_floor + threshold_base_gain * fmaxf(0.0f, mean - threshold_floor);

    const float a = feature(slot, kl_frames(decoder, peak_level_age_frames))->peak_clean;
    const keyloom_features *k14 = feature(slot, kl_frames(decoder, peak_level_age_frames + 1.0));
    const float k12 = feature(slot, kl_frames(decoder, peak_level_age_frames - 1.0))->peak_clean;
    float level;
    if (fmaxf(k14->peak_clean, k12) > a || last->threshold_base > peak_level_limit ||
        (last->threshold + peak_level_limit) * 0.5f >= a)
        level = peak_level_limit;
    else
        level = fminf(threshold_floor +
                          peak_level_gain * fmaxf(k14->peak_excess - threshold_floor, 0.0f),
                      peak_level_limit);
    const float floor_level = kl_extreme(&slot->peak_floor, level, 0);
    const keyloom_features *delayed = feature(slot, kl_frames(decoder, threshold_delay_frames));
    entry->threshold = fmaxf(delayed->threshold_base, floor_level);
}

static void update_level(const keyloom_decoder *decoder, keyloom_slot *slot, float peak_clean,
                         int32_t hysteresis)
{
    slot->level = kl_average(&slot->level_window, peak_clean);
    if (hysteresis && slot->signal_flag)
        slot->signal_flag = slot->level > signal_hold_level;
    else
        slot->signal_flag = slot->level > signal_on_level;
    const int32_t quiet_limit = kl_frames(decoder, kl_quiet_limit_frames);
    if (slot->signal_flag)
        slot->quiet_frames = 0;
    else if (slot->quiet_frames < quiet_limit)
        slot->quiet_frames += 1;
    slot->quality = kl_extreme(&slot->quality_window, slot->level, 1);
}

/* Key-down probability of the frame K(23) old, decided with the newest measures: all but the
 * part that reads the timing model's speed, which key_down_probability adds. */
static void key_down_measures(const keyloom_decoder *decoder, keyloom_slot *slot,
                              keyloom_frame_tail *tail)
{
    const keyloom_features *d = feature(slot, kl_frames(decoder, kl_decision_delay_frames));
    tail->amplitude = d->amplitude;
    tail->snr_skip = d->snr_skip;
    if (slot->quality >= weak_quality_low && slot->quality < weak_quality_high &&
        slot->level >= weak_level_min && decoder->contrast[slot->bin] >= weak_contrast_min &&
        slot->strength < weak_noise_ratio * slot->noise) {
        const float p = tanh_probability(weak_slope * (d->amplitude - weak_centre));
        tail->weak = 1;
        tail->fixed = fminf(fmaxf(p, probability_min), probability_max);
        return;
    }
    tail->weak = 0;
    tail->contrast_near = d->contrast_near;
    tail->contrast_wide = d->contrast_wide;
    float pb;
    if (slot->level >= peak_level_min) {
        const float margin = fmaxf(d->peak_excess, excess_floor) - feature(slot, 0)->threshold;
        if (margin > decision_span)
            pb = probability_max;
        else if (margin < -decision_span)
            pb = probability_key_up;
        else
            pb = tanh_probability(margin);
    } else {
        pb = probability_low_level;
    }
    tail->fixed = pb;
}

static float key_down_probability(const keyloom_slot *slot, const keyloom_frame_tail *tail)
{
    if (tail->weak)
        return tail->fixed;
    double speed = (slot->stats.wpm - wide_speed_start) / wide_speed_span;
    speed = speed < 0.0 ? 0.0 : (speed > 1.0 ? 1.0 : speed);
    const float w = (float)speed;
    const float z = tail->contrast_near + (tail->contrast_wide - tail->contrast_near) * w;
    const float pa = tanh_probability(contrast_slope * (z - contrast_centre));
    return fmaxf(fminf(pa, tail->fixed), probability_min);
}

/* A plain mean of the key-down amplitudes that turns into a running average once full. */
static void add_key_down(const keyloom_decoder *decoder, float *mean, int32_t *count,
                         float amplitude)
{
    *mean = ((float)*count * *mean + amplitude * amplitude) / (float)(*count + 1);
    if (*count < kl_frames(decoder, snr_frames))
        *count += 1;
}

static void update_snr(const keyloom_decoder *decoder, keyloom_slot *slot, float p,
                       const keyloom_frame_tail *tail)
{
    if (!(p > snr_key_down) || (tail->snr_skip & KL_SNR_SKIP_GAP))
        return;
    add_key_down(decoder, &slot->search_snr_mean, &slot->search_snr_count, tail->amplitude);
    if (!(tail->snr_skip & KL_SNR_SKIP_EARLY))
        add_key_down(decoder, &slot->snr_mean, &slot->snr_count, tail->amplitude);
}

/* A frame whose window lay in or just after a gap in reception is measured against a floor that
 * may be far from the band's: it does not count towards the signal-to-noise ratio. Nor, once the
 * band has had a gap, does a frame measured against a floor still far below the band's median: a
 * channel that started in or just after the gap has learnt its floor from few frames yet. Nor,
 * once digital silence came early, one measured against a floor far below the band's noise as
 * frames clear of the silence show it: the floor may hold medians the silence understated. */
static uint32_t snr_skip(const keyloom_decoder *decoder, uint32_t frame_flags, float floor)
{
    const int unsettled = decoder->gap_count != 0 && floor < decoder->band_median * settled_floor;
    const int understated = floor < kl_gap_early_level(decoder) * settled_floor;
    return ((frame_flags & KL_FRAME_GAP) || unsettled ? KL_SNR_SKIP_GAP : 0u) |
           (understated ? KL_SNR_SKIP_EARLY : 0u);
}

/* A quiet channel in a long silence: the measures hold, only the slow filters move on. */
static void hold_frame(keyloom_decoder *decoder, keyloom_slot *slot, keyloom_frame_tail *tail,
                       uint32_t frame_flags)
{
    update_noise(decoder, slot, 0.0f, frame_flags);
    update_strength(decoder, slot, 0.0f);
    *feature(slot, 0) = *feature(slot, 1);
    feature(slot, 0)->snr_skip = snr_skip(decoder, frame_flags, slot->noise);
    update_level(decoder, slot, 0.0f, 0);
    update_threshold(decoder, slot, 0.0f);
    key_down_measures(decoder, slot, tail);
    tail->low_level = slot->level < signal_on_level;
    tail->check = 0;
    tail->release_quiet = 0;
}

void kl_signal_frame(keyloom_decoder *decoder, keyloom_slot *slot, const float *row, uint64_t g,
                     uint32_t frame_flags)
{
    const int idle = (frame_flags & KL_FRAME_IDLE) != 0;
    if (idle) {
        if (slot->idle_frames < decoder->silence_limit)
            slot->idle_frames += 1;
    } else {
        slot->idle_frames = 0;
    }
    slot->feature_index = (slot->feature_index + KL_FEATURE_RING - 1) & (KL_FEATURE_RING - 1);
    keyloom_frame_tail tail;
    memset(&tail, 0, sizeof tail);

    if (idle && slot->idle_frames == decoder->silence_limit && !slot->signal_flag &&
        slot->quiet_frames == kl_frames(decoder, kl_quiet_limit_frames)) {
        hold_frame(decoder, slot, &tail, frame_flags);
    } else {
        /* In or just after a gap the band shows the quiet, or noise in it: nothing of the
         * station to follow. */
        if (!(frame_flags & KL_FRAME_GAP)) {
            track_frequency(decoder, slot, row);
            update_strength(decoder, slot, row[slot->bin]);
        }
        update_noise(decoder, slot, row[slot->bin], frame_flags);
        keyloom_features *entry = feature(slot, 0);
        /* Against the floor; a hushed frame that finds none yet is measured as a channel's first
         * frame is, without keeping what it measured against. */
        const float floor = known_noise(decoder, slot->noise, row[slot->bin]);
        measure(slot, row, floor, entry);
        entry->snr_skip = snr_skip(decoder, frame_flags, floor);
        entry->peak_clean = clean_peak(decoder, slot, entry->peak_excess);

        const int32_t was_set = slot->signal_flag;
        update_level(decoder, slot, entry->peak_clean, 1);
        update_threshold(decoder, slot, entry->peak_clean);
        key_down_measures(decoder, slot, &tail);
        tail.low_level = slot->level < signal_on_level;
        tail.check = was_set && !slot->signal_flag;
        tail.release_quiet = slot->quiet_frames == kl_frames(decoder, release_frames);
    }
    tail.frame = g;
    tail.locked = slot->locked != 0;
    tail.signal_flag = slot->signal_flag != 0;
    kl_channel_frame(decoder, slot, &tail);
}

/* The slot's signal state lies far apart in a large record and is cold by the time the
 * channel's next frame comes round. Fetching it ahead, while other channels' searches run,
 * spares the wait; the ring entries can only be found once the indices have arrived. The fixed
 * places run from the record's start to the filters' values. */
void kl_signal_prefetch_fixed(const keyloom_slot *slot)
{
    for (size_t offset = 0; offset < offsetof(keyloom_slot, filter_values); offset += KL_CACHE_LINE)
        __builtin_prefetch((const char *)slot + offset, 1);
    /* The record need not start a cache line: its last fixed place may lie one line further. */
    __builtin_prefetch(&slot->feature_index, 1);
    __builtin_prefetch(&slot->tail_first, 1);
}

/* The newest values of each filter and the one leaving its window, the features the frame reads
 * (all of them at the default hop, where the oldest is 23 frames old), the tail it queues, and
 * the power and contrast that the measures and the frequency tracking read around the bin. */
void kl_signal_prefetch_rings(const keyloom_decoder *decoder, const keyloom_slot *slot,
                              const float *row)
{
    const int32_t bin = slot->bin;
    __builtin_prefetch(&row[bin - wide_side_last]);
    __builtin_prefetch(&row[bin]);
    __builtin_prefetch(&row[bin + wide_side_last]);
    __builtin_prefetch(&decoder->contrast[bin - track_bins]);
    __builtin_prefetch(&decoder->contrast[bin + track_bins]);
    const int32_t features_read = (int32_t)kl_decision_delay_frames + 1;
    /* Two entries are at most a cache line, so every line of the range is fetched. */
    static const int32_t features_per_line = 2;
    for (int32_t k = 0; k < KL_SLOT_FILTERS; k++) {
        const keyloom_filter *filter = slot_filter(const_cast<keyloom_slot *>(slot), k);
        const int32_t next = filter->index + 1;
        if (next < KL_FILTER_CAPACITY)
            __builtin_prefetch(&filter->values[next], 1);
        if (next >= filter->window && next - filter->window < KL_FILTER_CAPACITY)
            __builtin_prefetch(&filter->values[next - filter->window]);
    }
    const int32_t newest = (slot->feature_index + KL_FEATURE_RING - 1) & (KL_FEATURE_RING - 1);
    for (int32_t age = 0; age < features_read; age += features_per_line)
        __builtin_prefetch(&slot->features[(newest + age) & (KL_FEATURE_RING - 1)], 1);
    __builtin_prefetch(&slot->tails[(slot->tail_first + slot->tail_count) % KL_TAIL_QUEUE], 1);
}

void kl_signal_decide(keyloom_decoder *decoder, keyloom_slot *slot, keyloom_frame_tail *tail)
{
    if (tail->band_start)
        slot->committed_flag = 0;
    tail->last_emit = slot->last_emit_frame;
    float p = key_down_probability(slot, tail);
    const keyloom_gap *gap = decoder->gap_count != 0 ? kl_gap_at(decoder, tail->frame) : NULL;
    /* Nothing keyed in a silent gap was heard: the key is up there. At the I/Q centre the
     * converter's DC offset, which a mute may keep or change, is no keying either way: the key
     * stays as it was. */
    if (gap && gap->silent)
        p = kl_gap_centre_bin(decoder, slot->bin) ? fmaxf(slot->probability, probability_min)
                                                  : probability_min;
    tail->p = p;
    slot->probability = p;
    if (!gap)
        update_snr(decoder, slot, p, tail);
    kl_gap_follow(decoder, slot, tail->frame, p);
    slot->frame_number = tail->frame;
    kl_segment_step(decoder, slot, tail->low_level, p, tail->check);
}

void kl_signal_close(keyloom_decoder *decoder, keyloom_slot *slot, const keyloom_frame_tail *tail)
{
    if (tail->release_quiet && slot->stats.acquiring)
        kl_stats_commit(decoder, slot, NULL, 0, 1);
    kl_wfst_preview(decoder, slot);
    if (!tail->state_done)
        kl_signal_state_step(decoder, slot, tail);
}

int32_t kl_signal_retire_frames(const keyloom_decoder *decoder)
{
    return kl_frames(decoder, retire_decoding_frames);
}

/* A new channel's step reads the search only while neither converged (which the search only
 * ever sets) nor lock decides it; an undecoded or retired channel's step never does. */
int kl_signal_state_independent(const keyloom_slot *slot, const keyloom_frame_tail *tail)
{
    switch (slot->state) {
    case KL_SLOT_NEW:
        return slot->stats.converged || tail->locked;
    case KL_SLOT_DECODING:
        return 0;
    default:
        return 1;
    }
}

void kl_signal_state_step(keyloom_decoder *decoder, keyloom_slot *slot,
                          const keyloom_frame_tail *tail)
{
    switch (slot->state) {
    case KL_SLOT_NEW:
        if (slot->stats.converged || tail->locked) {
            slot->state = KL_SLOT_DECODING;
            slot->frames_in_state = 0;
        } else if (tail->signal_flag != slot->last_signal_flag) {
            slot->last_signal_flag = tail->signal_flag;
            slot->frames_in_state = 0;
        } else if (++slot->frames_in_state > kl_frames(decoder, undecoded_after_frames)) {
            slot->frames_in_state = 0;
            slot->state = tail->signal_flag ? KL_SLOT_UNDECODED : KL_SLOT_RETIRED;
        }
        break;
    case KL_SLOT_DECODING:
        if (slot->committed_flag || slot->last_emit_frame > tail->last_emit)
            slot->frames_in_state = 0;
        else if (++slot->frames_in_state > kl_frames(decoder, retire_decoding_frames) &&
                 !tail->locked)
            slot->state = KL_SLOT_RETIRED;
        break;
    case KL_SLOT_UNDECODED:
        if (tail->locked) {
            slot->state = KL_SLOT_DECODING;
            slot->frames_in_state = 0;
        } else if (++slot->frames_in_state > kl_frames(decoder, retire_undecoded_frames)) {
            slot->state = KL_SLOT_RETIRED;
        }
        break;
    default:
        break;
    }
}
