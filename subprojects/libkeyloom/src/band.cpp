#include <math.h>
#include <string.h>

#include "keyloom_internal.h"
#if KL_LOAD_TIME_CHOICE
#include <immintrin.h>
#endif

/* Bins either side of a channel in which no other channel may start. */
static const int32_t mask_bins = 2;
/* Channels this close (in bins) after sorting are the same signal. */
static const int32_t duplicate_bins = 3;
/* The contrast compares a bin with the larger smoothed power this many bins away. */
static const int32_t contrast_side_bins = 5;
/* Band powers below this count as no power: the smoothing restarts from zero. */
static const float power_floor = 1e-12f;
static const float contrast_limit = 1e20f;
/* A peak needs this contrast: a stricter threshold while the band history is still short. */
static const float peak_threshold_young = 7.5f;
static const float peak_threshold = 3.5f;
/* An onset rises by this factor over K(5) frames, held for two frames ... */
static const double onset_rise_frames = 5.0;
static const float onset_rise = 2.5f;
/* ... and stands by this factor above the power five bins either side. */
static const float onset_isolation = 2.0f;
/* An evicted channel has been watched for at least this many nominal frames. */
static const double eviction_age_frames = 100.0;
/* The automatic selection leaves a decoding channel only for one this much stronger. */
static const float selection_margin = 4.0f;
/* Channels wait for the first analysis window centred this long after the first sample. */
static const float input_settle_seconds = 0.02f;

static size_t history_row(const keyloom_decoder *decoder, uint64_t frame)
{
    return (size_t)(frame % (uint64_t)decoder->history_frames);
}

/* The power row of a frame still held in the history, or the zero row for an idle frame. */
static const float *frame_row(const keyloom_decoder *decoder, uint64_t frame)
{
    const size_t r = history_row(decoder, frame);
    if (decoder->idle_flags[r])
        return decoder->zero_row;
    return decoder->power_history + r * (size_t)decoder->bins;
}

/* Stable insertion sort by bin: the list is nearly sorted. */
/* Zeroes the band-wide arrays once when the band falls silent; band_clear avoids doing it again. */
static void clear_band(keyloom_decoder *decoder)
{
    if (decoder->band_clear)
        return;
    const size_t bins = (size_t)decoder->bins;
    memset(decoder->power_row, 0, bins * sizeof(float));
    memset(decoder->smoothed_power, 0, bins * sizeof(float));
    memset(decoder->contrast, 0, bins * sizeof(float));
    memset(decoder->peak_marks, 0, kl_band_mark_words(bins) * sizeof(uint64_t));
    decoder->band_clear = 1;
}

static void sort_active(keyloom_decoder *decoder)
{
    keyloom_slot **active = decoder->active;
    for (uint64_t i = 1; i < decoder->active_count; i++) {
        keyloom_slot *slot = active[i];
        uint64_t j = i;
        while (j > 0 && active[j - 1]->bin > slot->bin) {
            active[j] = active[j - 1];
            j--;
        }
        active[j] = slot;
    }
}

/* A channel whose frames wait behind its search (channel_queue.cpp) may show the band a state
 * that is behind. Through its waiting state-machine steps a decoding channel stays decoding,
 * whatever the search emits, while its counter cannot pass the retirement limit in them, and
 * stays recently active while the counter cannot reach that limit; the counter only grows by
 * one a step or falls to zero. Where the band needs more, or a waiting channel's character lists
 * and emissions, it works the channel's waiting frames off first. */
static int64_t counter_bound(const keyloom_slot *slot)
{
    return (int64_t)slot->frames_in_state + (int64_t)slot->deferred_states;
}

/* Nonzero when state holds the channel's state as it will be once its waiting steps have run. */
static int state_known(const keyloom_decoder *decoder, const keyloom_slot *slot)
{
    return slot->deferred_states == 0 || (slot->state == KL_SLOT_DECODING &&
                                          counter_bound(slot) <= kl_signal_retire_frames(decoder));
}

/* Nonzero when the channel surely is, or surely is not, a recently active decoding channel. */
static int activity_known(const keyloom_decoder *decoder, const keyloom_slot *slot, int32_t recent)
{
    return slot->deferred_states == 0 ||
           (state_known(decoder, slot) && counter_bound(slot) < recent);
}

static void settle_state(keyloom_decoder *decoder, keyloom_slot *slot)
{
    if (!state_known(decoder, slot))
        kl_channel_settle(decoder, slot);
}

/* Frees the slot at position index of the active list, keeping the order of the rest; its
 * waiting frames are searched first, so that none is ever dropped. */
static void remove_active(keyloom_decoder *decoder, uint64_t index)
{
    keyloom_slot *slot = decoder->active[index];
    kl_channel_settle(decoder, slot);
    slot->in_use = 0;
    slot->locked = 0;
    if (decoder->selected == slot)
        decoder->selected = NULL;
    memmove(decoder->active + index, decoder->active + index + 1,
            (size_t)(decoder->active_count - index - 1) * sizeof(keyloom_slot *));
    decoder->active_count -= 1;
}

static uint64_t mark_bit(int32_t bin)
{
    return (uint64_t)1 << (bin % 64);
}

static void clear_marks(keyloom_decoder *decoder, int32_t bin)
{
    int32_t low = bin - mask_bins;
    int32_t high = bin + mask_bins;
    if (low < 0)
        low = 0;
    if (high > decoder->bins - 1)
        high = decoder->bins - 1;
    for (int32_t i = low; i <= high; i++)
        decoder->peak_marks[i / 64] &= ~mark_bit(i);
}

static int searching(const keyloom_slot *slot)
{
    return slot->state == KL_SLOT_NEW || slot->state == KL_SLOT_DECODING;
}

/* Of two channels on one signal, the one that loses is retired. */
static keyloom_slot *duplicate_loser(const keyloom_decoder *decoder, keyloom_slot *a,
                                     keyloom_slot *b)
{
    if (a->locked)
        return b;
    if (decoder->selected == a && a->state == KL_SLOT_DECODING)
        return b;
    if (b->locked)
        return a;
    if (decoder->selected == b && b->state == KL_SLOT_DECODING)
        return a;
    if (a->signal_flag != b->signal_flag)
        return a->signal_flag ? b : a;
    return b->committed.count < a->committed.count ? b : a;
}

/* Adjacent channels from the top of the list down; a slot retired in one pair is no longer
 * searching and so takes no part in the next. */
static void deduplicate(keyloom_decoder *decoder)
{
    for (uint64_t k = decoder->active_count - 1; k > 0; k--) {
        keyloom_slot *a = decoder->active[k - 1];
        keyloom_slot *b = decoder->active[k];
        if (b->bin - a->bin > duplicate_bins)
            continue;
        kl_channel_settle(decoder, a);
        kl_channel_settle(decoder, b);
        if (!searching(a) || !searching(b))
            continue;
        duplicate_loser(decoder, a, b)->state = KL_SLOT_RETIRED;
    }
}

/* A channel that has shown nothing yet, started on the quiet before the band came up out of it,
 * or as the band fell quiet, before the quiet was found (within a window of the gap's first
 * frame), was started on nothing of the band. */
static void retire_quiet_starts(keyloom_decoder *decoder, const keyloom_gap *gap, uint64_t f)
{
    const uint64_t window = kl_window_hops(decoder);
    const uint64_t falling = gap->first > window ? gap->first - window : 0;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        if (slot->locked || slot->created_frame >= f ||
            (gap->silent && slot->created_frame < falling))
            continue;
        kl_channel_settle(decoder, slot);
        if (slot->state == KL_SLOT_NEW && slot->committed.count == 0 && slot->display.count == 0 &&
            slot->last_emit_frame == 0)
            slot->state = KL_SLOT_RETIRED;
    }
}

/* Removes retired channels and masks the neighbourhood of every other one. */
static void retire_and_mask(keyloom_decoder *decoder)
{
    uint64_t i = 0;
    while (i < decoder->active_count) {
        keyloom_slot *slot = decoder->active[i];
        settle_state(decoder, slot);
        if (slot->state == KL_SLOT_RETIRED && !slot->locked) {
            remove_active(decoder, i);
            continue;
        }
        clear_marks(decoder, slot->bin);
        i++;
    }
}

/* The value where keep is 1, else +0, through a bit mask. A branch on the comparison would keep the
 * loop scalar: the compiler moves the arithmetic into the branch, and then may not run it for
 * every bin, as a vector loop does. */
static float kept_or_zero(int keep, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    bits &= (uint32_t)-keep;
    memcpy(&value, &bits, sizeof value);
    return value;
}

KL_ELEMENTWISE static void smooth_band(keyloom_decoder *decoder, const float *row)
{
    const float decay = decoder->power_decay;
    float *smoothed = decoder->smoothed_power;
#pragma GCC unroll 2
    for (int32_t i = 0; i < decoder->bins; i++) {
        const float smooth = decay * smoothed[i] + (1.0f - decay) * row[i];
        smoothed[i] = kept_or_zero(isgreaterequal(row[i], power_floor), smooth);
    }
}

KL_ELEMENTWISE static void update_contrast(keyloom_decoder *decoder)
{
    const float decay = decoder->contrast_decay;
    const float *smoothed = decoder->smoothed_power;
    float *contrast = decoder->contrast;
    /* Computed for every bin and then chosen, so that the loop has no branch and vectorises;
     * unrolled twice, as a vector round is short next to the loop's own count and branch. */
#pragma GCC unroll 2
    for (int32_t i = kl_edge_bins; i < decoder->bins - kl_edge_bins; i++) {
        const float below = smoothed[i - contrast_side_bins];
        const float above = smoothed[i + contrast_side_bins];
        const float ref = below > above ? below : above;
        const float c = decay * contrast[i] + 2.0f * (1.0f - decay) * smoothed[i] / ref;
        const float limited = c < contrast_limit ? c : contrast_limit;
        contrast[i] = ref > 0.0f ? limited : 0.0f;
    }
}

/* Whether bin i's contrast is above the threshold and at least that of either neighbour. */
static uint64_t is_maximum(const float *contrast, int32_t i, float threshold)
{
    const float c = contrast[i];
    return (uint64_t)(isgreater(c, threshold) & isgreaterequal(c, contrast[i - 1]) &
                      isgreaterequal(c, contrast[i + 1]));
}

/* Marks the maxima first to last in words of bits: marks are few and found a word at a time,
 * and a vector's comparison gives its eight bits at once, where bytes had to be packed. Every
 * word of the band is written, bins outside first .. last unmarked. */
#if KL_LOAD_TIME_CHOICE
/* The bins of the word from base on that lie from first to last. */
static uint64_t range_bits(int32_t base, int32_t first, int32_t last)
{
    const uint64_t all = ~(uint64_t)0;
    if (last < base || first > base + 63)
        return 0;
    const uint64_t low = first > base ? all << (first - base) : all;
    const uint64_t high = last < base + 63 ? all >> (63 - (last - base)) : all;
    return low & high;
}

/* The marks of the eight bins from at on, as the low bits; the comparisons are the quiet ones of
 * the scalar version. */
__attribute__((target("avx2"))) static inline uint64_t group_marks(const float *at, __m256 limit)
{
    const __m256 c = _mm256_loadu_ps(at);
    const __m256 above = _mm256_cmp_ps(c, limit, _CMP_GT_OQ);
    const __m256 below = _mm256_cmp_ps(c, _mm256_loadu_ps(at - 1), _CMP_GE_OQ);
    const __m256 after = _mm256_cmp_ps(c, _mm256_loadu_ps(at + 1), _CMP_GE_OQ);
    return (uint32_t)_mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(above, below), after));
}

/* A group of eight bins holding a bin from first to last reads only inside the band, as first
 * and last lie kl_edge_bins inside it; in the words at the ends, groups outside the range are
 * skipped and the bins outside it masked off. */
__attribute__((target("avx2"))) static void mark_maxima(uint64_t *marks, size_t words,
                                                        const float *contrast, int32_t first,
                                                        int32_t last, float threshold)
{
    static const int32_t group = 8;
    const __m256 limit = _mm256_set1_ps(threshold);
    for (size_t w = 0; w < words; w++) {
        const int32_t base = 64 * (int32_t)w;
        uint64_t word = 0;
        if (base >= first && base + 63 <= last) {
            for (int32_t k = 0; k < 64 / group; k++)
                word |= group_marks(contrast + base + group * k, limit) << (group * k);
            marks[w] = word;
            continue;
        }
        for (int32_t k = 0; k < 64 / group; k++) {
            const int32_t g = base + group * k;
            if (g + group - 1 >= first && g <= last)
                word |= group_marks(contrast + g, limit) << (group * k);
        }
        marks[w] = word & range_bits(base, first, last);
    }
}

__attribute__((target("default")))
#endif
static void
mark_maxima(uint64_t *marks, size_t words, const float *contrast, int32_t first, int32_t last,
            float threshold)
{
    for (size_t w = 0; w < words; w++) {
        const int32_t base = 64 * (int32_t)w;
        const int32_t low = base > first ? base : first;
        const int32_t high = base + 63 < last ? base + 63 : last;
        uint64_t word = 0;
        for (int32_t i = low; i <= high; i++)
            word |= is_maximum(contrast, i, threshold) << (i - base);
        marks[w] = word;
    }
}

/* Of each run of adjacent marks every second one is dropped, from below: a mark goes when the
 * bin below is still marked, so the one after it stays. */
static void drop_adjacent_marks(uint64_t *marks, size_t words)
{
    uint64_t below_top = 0;
    for (size_t w = 0; w < words; w++) {
        uint64_t word = marks[w];
        uint64_t adjacent = word & ((word << 1) | below_top);
        while (adjacent != 0) {
            const uint64_t lowest = adjacent & (~adjacent + 1);
            word &= ~lowest;
            adjacent &= ~(lowest | (lowest << 1));
        }
        marks[w] = word;
        below_top = word >> 63;
    }
}

/* The first marked bin from `from` to last, or last + 1; no bin above last is marked. */
static int32_t next_mark(const uint64_t *marks, size_t words, int32_t from, int32_t last)
{
    if (from > last)
        return last + 1;
    size_t w = (size_t)(from / 64);
    uint64_t word = marks[w] & (~(uint64_t)0 << (from % 64));
    while (word == 0) {
        if (++w == words)
            return last + 1;
        word = marks[w];
    }
    return 64 * (int32_t)w + __builtin_ctzll(word);
}

/* Local maxima of the contrast above the threshold; of two equal neighbours the lower bin: of
 * each run of adjacent maxima (equal contrasts) every second one is dropped, as a scan upwards
 * that skips the bin after each peak would do. Marks outside the edge bins are never set. */
static void find_peaks(keyloom_decoder *decoder, uint64_t f)
{
    uint64_t *marks = decoder->peak_marks;
    const size_t words = kl_band_mark_words((size_t)decoder->bins);
    if (f <= (uint64_t)decoder->warmup_frames) {
        memset(marks, 0, words * sizeof(uint64_t));
        return;
    }
    const float threshold =
        f <= (uint64_t)decoder->history_frames ? peak_threshold_young : peak_threshold;
    mark_maxima(marks, words, decoder->contrast, kl_edge_bins, decoder->bins - 1 - kl_edge_bins,
                threshold);
    drop_adjacent_marks(marks, words);
}

static float max3(float a, float b, float c)
{
    float m = a > b ? a : b;
    return m > c ? m : c;
}

/* An onset is a rise over K(5) frames: neither end of it may lie in or just after a gap in
 * reception, where the band shows only the quiet, or the band coming back out of it. The frames
 * that do form one run, longer than K(5). */
static int onsets_heard(const keyloom_decoder *decoder, uint32_t quiet, uint64_t f)
{
    const uint64_t older = f - (uint64_t)kl_frames(decoder, onset_rise_frames);
    return !((quiet | decoder->hushed_flags[history_row(decoder, older)]) & KL_FRAME_GAP);
}

/* Starts channels at the onsets among the marked peaks; returns the bin of the strongest onset
 * that found no free slot, or -1. */
static int32_t start_channels(keyloom_decoder *decoder, const float *row, uint64_t f)
{
    const float *previous = frame_row(decoder, f - 1);
    const float *older = frame_row(decoder, f - (uint64_t)kl_frames(decoder, onset_rise_frames));
    int32_t candidate = -1;
    const int32_t last = decoder->bins - 1 - kl_edge_bins;
    const uint64_t *marks = decoder->peak_marks;
    const size_t words = kl_band_mark_words((size_t)decoder->bins);
    for (int32_t i = next_mark(marks, words, kl_edge_bins, last); i <= last;
         i = next_mark(marks, words, i + 1, last)) {
        const float ref = max3(older[i - 1], older[i], older[i + 1]);
        const float cur = previous[i] < row[i] ? previous[i] : row[i];
        const float below = row[i - contrast_side_bins];
        const float above = row[i + contrast_side_bins];
        const float side = below > above ? below : above;
        if (!(cur > onset_rise * ref && cur > onset_isolation * side))
            continue;
        if (decoder->active_count < decoder->config.max_channels) {
            kl_channel_new(decoder, i);
            clear_marks(decoder, i);
        } else if (candidate < 0 || row[i] > row[candidate]) {
            candidate = i;
        }
    }
    return candidate;
}

/* Replaces the least promising channel that has shown nothing yet by one at the candidate bin. */
static void evict_for(keyloom_decoder *decoder, int32_t candidate, uint64_t f)
{
    const uint64_t min_age = (uint64_t)kl_frames(decoder, eviction_age_frames);
    int64_t victim = -1;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        if (!slot->locked) {
            settle_state(decoder, slot);
            if (slot->state != KL_SLOT_DECODING)
                kl_channel_settle(decoder, slot);
        }
        if (slot->locked || slot->state == KL_SLOT_DECODING || slot->committed.count != 0 ||
            slot->display.count != 0 || slot->last_emit_frame != 0 ||
            f - slot->created_frame < min_age)
            continue;
        if (victim >= 0) {
            const keyloom_slot *best = decoder->active[victim];
            if (slot->state < best->state ||
                (slot->state == best->state && !(slot->strength < best->strength)))
                continue;
        }
        victim = (int64_t)i;
    }
    if (victim < 0)
        return;
    remove_active(decoder, (uint64_t)victim);
    kl_channel_new(decoder, candidate);
}

float kl_band_centre_quantile(const keyloom_decoder *decoder, const float *row, int32_t quarters)
{
    const int32_t n = decoder->bins < KL_MEDIAN_BINS ? decoder->bins : KL_MEDIAN_BINS;
    const float *centre = row + (decoder->bins - n) / 2;
    float sorted[KL_MEDIAN_BINS];
    for (int32_t i = 0; i < n; i++) {
        const float v = centre[i];
        int32_t j = i;
        while (j > 0 && sorted[j - 1] > v) {
            sorted[j] = sorted[j - 1];
            j--;
        }
        sorted[j] = v;
    }
    return sorted[n * quarters / 4];
}

float kl_band_centre_median(const keyloom_decoder *decoder, const float *row)
{
    return kl_band_centre_quantile(decoder, row, 2);
}

/* The one before is kept: a gap found a few frames later may show this one understated. */
static void update_median(keyloom_decoder *decoder, const float *row)
{
    decoder->median_before = decoder->band_median;
    decoder->band_median = kl_band_centre_median(decoder, row);
    decoder->median_frame = decoder->frame_count;
}

/* The first frame whose analysis window is centred at least input_settle_seconds after the first
 * input sample. */
static uint64_t first_sample_frame(const keyloom_decoder *decoder)
{
    const uint64_t settle = (uint64_t)(input_settle_seconds * (float)decoder->config.sample_rate);
    const uint64_t hop = decoder->geometry.hop;
    return (settle + decoder->geometry.fft_size / 2 + hop - 1) / hop;
}

static uint64_t build_work(keyloom_decoder *decoder, uint64_t f)
{
    const int samples = decoder->input_kind == 1;
    const uint64_t start = samples ? first_sample_frame(decoder) : 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        slot->committed_reset = 1;
        if (samples && slot->next_frame < start)
            slot->next_frame = start;
        if (slot->next_frame <= f)
            decoder->work[n++] = slot;
    }
    return n;
}

/* What retire_and_mask reads of each channel, cold after the other channels' searches: fetched
 * first, the band passes run while it comes. */
static void prefetch_channel_states(const keyloom_decoder *decoder)
{
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        const keyloom_slot *slot = decoder->active[i];
        __builtin_prefetch(&slot->state);
        __builtin_prefetch(&slot->tail_count);
    }
}

void kl_band_process(keyloom_decoder *decoder, const float *row, int32_t silent)
{
    prefetch_channel_states(decoder);
    const uint64_t f = decoder->frame_count + 1;
    decoder->frame_count = f;
    const int at_period = f % (uint64_t)decoder->median_period == 0;
    if (at_period && decoder->active_count > 1) {
        sort_active(decoder);
        deduplicate(decoder);
    }
    /* A window that holds digital silence of the input, or lies in or just after a gap in
     * reception, understates the band's noise, down to nothing: the median keeps what it last
     * measured without it. A window the input has just fallen silent in may be on its way there:
     * a median due then waits for the first frame clear of the silence. */
    const uint64_t gaps = decoder->gap_count;
    const uint32_t quiet = kl_gap_frame(decoder, f, silent ? NULL : row);
    if (decoder->gap_count != gaps)
        retire_quiet_starts(decoder, &decoder->gaps[gaps % KL_GAP_RING], f);
    const int hushed = (quiet & KL_FRAME_HUSHED) != 0;
    const int fading = hushed || decoder->zero_hops > 0;
    decoder->idle_flags[history_row(decoder, f)] = (uint8_t)(silent != 0);
    decoder->hushed_flags[history_row(decoder, f)] = (uint8_t)quiet;

    /* In or just after a gap the band shows the quiet: its smoothed power and contrast hold what
     * they had of the band, so that they need not learn it anew, noise peak by noise peak, once
     * it is back. A band coming up out of a quiet had nothing to hold. */
    const int holding = (quiet & KL_FRAME_SILENT) != 0;
    if (silent) {
        if (!holding)
            clear_band(decoder);
        retire_and_mask(decoder);
        if (at_period && !hushed)
            decoder->band_median = 0.0f;
    } else {
        const size_t bins = (size_t)decoder->bins;
        float *kept = decoder->power_history + history_row(decoder, f) * bins;
        if (kept != row)
            memcpy(kept, row, bins * sizeof(float));
        decoder->band_clear = 0;
        if (!holding) {
            smooth_band(decoder, row);
            update_contrast(decoder);
        }
        find_peaks(decoder, f);
        retire_and_mask(decoder);
        if ((uint64_t)kl_frames(decoder, onset_rise_frames) < f &&
            onsets_heard(decoder, quiet, f)) {
            const int32_t candidate = start_channels(decoder, row, f);
            if (candidate >= 0)
                evict_for(decoder, candidate, f);
        }
        if (fading) {
            decoder->median_owed |= at_period;
        } else if (at_period || decoder->median_owed) {
            update_median(decoder, row);
            decoder->median_owed = 0;
        }
    }

    kl_parallel_run(decoder, build_work(decoder, f));
    kl_band_select(decoder);
    sort_active(decoder);
}

void kl_band_frame(keyloom_decoder *decoder, const float *row)
{
    kl_band_process(decoder, row, 0);
}

/* The row of frame frame_count + 1 held the frame one history length older, which the band
 * overwrites or marks idle in that frame before any channel reads it. */
float *kl_band_next_row(keyloom_decoder *decoder)
{
    const size_t r = history_row(decoder, decoder->frame_count + 1);
    return decoder->power_history + r * (size_t)decoder->bins;
}

void kl_band_silence(keyloom_decoder *decoder)
{
    kl_band_process(decoder, decoder->power_row, 1);
}

void kl_band_idle(keyloom_decoder *decoder, uint64_t frames)
{
    if (frames == 0)
        return;
    const uint64_t history_frames = (uint64_t)decoder->history_frames;
    const uint64_t marked = frames < history_frames ? frames : history_frames;
    const uint32_t quiet = kl_gap_idle(decoder, frames);
    const int hushed = (quiet & KL_FRAME_HUSHED) != 0;
    size_t r = history_row(decoder, decoder->frame_count + 1);
    for (uint64_t i = 0; i < marked; i++) {
        decoder->idle_flags[r] = 1;
        decoder->hushed_flags[r] = (uint8_t)quiet;
        r = r + 1 == history_frames ? 0 : r + 1;
    }
    clear_band(decoder);
    const uint64_t period = (uint64_t)decoder->median_period;
    if (!hushed && frames >= period - decoder->frame_count % period)
        decoder->band_median = 0.0f;
    decoder->frame_count += frames;
}

void kl_band_select(keyloom_decoder *decoder)
{
    keyloom_slot *selected = decoder->selected;
    if ((selected && selected->locked) || decoder->active_count == 0)
        return;
    const int32_t recent = kl_frames(decoder, kl_recent_activity_frames);
    /* A waiting channel whose activity is uncertain matters only if it could outdo the strongest
     * channel that is surely recently decoding: only then are its waiting frames worked off. */
    int surely = 0;
    float strongest = 0.0f;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        const keyloom_slot *slot = decoder->active[i];
        if (activity_known(decoder, slot, recent) && slot->state == KL_SLOT_DECODING &&
            slot->frames_in_state < recent && (!surely || slot->strength > strongest)) {
            surely = 1;
            strongest = slot->strength;
        }
    }
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        if (!activity_known(decoder, slot, recent) && (!surely || !(slot->strength < strongest)))
            kl_channel_settle(decoder, slot);
    }
    keyloom_slot *decoding = NULL;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        if (slot->state == KL_SLOT_DECODING && slot->frames_in_state < recent &&
            (!decoding || slot->strength > decoding->strength))
            decoding = slot;
    }
    /* New channels with characters count only when no channel decodes. */
    keyloom_slot *shown = NULL;
    for (uint64_t i = 0; decoding == NULL && i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        if (slot->state == KL_SLOT_NEW)
            kl_channel_settle(decoder, slot);
        if (slot->state == KL_SLOT_NEW &&
            (slot->committed.count != 0 || slot->display.count != 0) &&
            (!shown || slot->strength > shown->strength))
            shown = slot;
    }
    if (selected)
        settle_state(decoder, selected);
    const int replaceable = !selected || selected->state == KL_SLOT_NEW;
    if (decoding) {
        if (replaceable || decoding->strength > selection_margin * selected->strength)
            decoder->selected = decoding;
    } else if (shown && replaceable) {
        decoder->selected = shown;
    }
}

keyloom_slot *kl_channel_new(keyloom_decoder *decoder, int32_t bin)
{
    for (uint64_t i = 0; i < decoder->config.max_channels; i++) {
        keyloom_slot *slot = &decoder->slots[i];
        if (slot->in_use)
            continue;
        kl_channel_init(decoder, slot, bin);
        decoder->active[decoder->active_count++] = slot;
        return slot;
    }
    return NULL;
}

void kl_channel_prefetch(const keyloom_decoder *decoder, const keyloom_slot *slot)
{
    kl_signal_prefetch_rings(decoder, slot, frame_row(decoder, slot->next_frame));
    kl_wfst_prefetch_beam(slot);
}

void kl_channel_replay(keyloom_decoder *decoder, keyloom_slot *slot)
{
    for (int32_t i = 0; i < KL_REPLAY_FRAMES && slot->next_frame <= decoder->frame_count; i++) {
        const uint64_t g = slot->next_frame;
        slot->next_frame = g + 1;
        const size_t r = history_row(decoder, g);
        const uint32_t flags =
            (decoder->idle_flags[r] ? KL_FRAME_IDLE : 0u) | decoder->hushed_flags[r];
        kl_signal_frame(decoder, slot, frame_row(decoder, g), g, flags);
    }
}
