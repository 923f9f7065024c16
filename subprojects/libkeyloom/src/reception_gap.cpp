/*
 * Gaps in reception. Most transceivers mute their receiver while the operator transmits, and a
 * contest operator transmits every few seconds; the input then falls to digital silence (a radio's
 * USB sound device) or to the sound card's own noise, far below the band. That is no pause of the
 * stations: a word cut by it is not finished, and no noise estimate may learn from it.
 *
 * A band varies on its own too: fading, or a strong station keying beside weak ones while the
 * radio's AGC pulls the band down under each of its elements. So a frame lies in a gap only when
 * the whole band, its strongest bin included, falls far below the noise median it had, or the
 * input holds digital silence, however short, in a band of noise; and only once a band has been
 * heard at all, well above the input's least significant bit, so that a noise-free test tone's
 * gaps stay pauses. The bins at the I/Q centre, which carry the converter's DC offset, decide
 * nothing. A band that comes up far above all it held before rises out of a quiet: the receiver
 * was started, or sat, in the sound card's own noise.
 *
 * In and just after a gap no channel starts, none follows a peak, none counts towards its SNR
 * and nothing keyed there counts as keying.
 */
#include <math.h>
#include <string.h>

#include "keyloom_internal.h"

/* A band whose strongest bin falls this far below its noise median has gone quiet: 35 dB, more
 * than any fade or AGC swing leaves of a band that still holds a station. */
static const float quiet_ratio = 3.1622777e-04f;
/* A band median this far above the quiet before it ends a quiet stretch that began before any
 * band was heard (the receiver started before the radio). Once a band has been heard, a median
 * below it is a band pulled down for a moment (an AGC under a strong element), and a gap shows as
 * the band falling quiet. */
static const float rise_ratio = 3162.2777f;
/* A heard band's noise stands at least this far above white noise of one least significant bit of
 * 16-bit input: 20 dB. */
static const double audible_margin = 100.0;
/* 2^-15: one least significant bit of 16-bit input in the decoder's sample scale. */
static const double lsb = 1.0 / 32768.0;
/* Windows before a quiet in which a median taken may have been taken in a quiet too. */
static const uint64_t recent_windows = 3;
/* A median this far below the one before it, taken just before a quiet, was taken in a quiet:
 * 10 dB, more than the band's noise moves in a third of a second. */
static const float suspect_ratio = 0.1f;
/* A band heard this long without any digital silence is a band of noise, as a radio's always is;
 * a keyed tone without noise falls silent between its elements, a slow dash lasting 0.72 s. */
static const double noise_proof_seconds = 1.0;
/* A run of exact zeros this long is digital silence, however short the mute: a heard band, its
 * noise well above the least significant bit, holds no such run by chance. */
static const double mute_min_seconds = 0.001;
static const uint64_t mute_min_floor = 8;
/* A noise bin's power is exponentially distributed: its median stands ln 2 / ln(4/3) times as
 * high as its lower quarter. */
static const float noise_median_per_quarter = 2.4094208f;
/* On I/Q input the bins this close to the centre carry the converter's DC offset, which may stay
 * or change while the receiver is muted: they tell nothing of the band. The analysis windows pass
 * +-25 Hz, and a Blackman taper widens that by about 23 Hz. */
static const double centre_guard_hz = 60.0;

/* The bins either side of the I/Q centre that carry its DC. */
static int32_t centre_guard_bins(const keyloom_decoder *decoder)
{
    const double bin_hz = decoder->config.sample_rate / (double)decoder->geometry.fft_size;
    return (int32_t)ceil(centre_guard_hz / bin_hz);
}

int kl_gap_centre_bin(const keyloom_decoder *decoder, int32_t bin)
{
    if (!decoder->is_iq)
        return 0;
    const int32_t offset = bin + decoder->first_bin;
    return (offset < 0 ? -offset : offset) <= centre_guard_bins(decoder);
}

static keyloom_gap *newest(keyloom_decoder *decoder)
{
    if (decoder->gap_count == 0)
        return NULL;
    return &decoder->gaps[(decoder->gap_count - 1) % KL_GAP_RING];
}

static int gap_open(keyloom_decoder *decoder)
{
    const keyloom_gap *gap = newest(decoder);
    return gap && gap->last == KL_GAP_OPEN;
}

/* Records a new gap in the ring, over the oldest. */
static void open_gap(keyloom_decoder *decoder, uint64_t first, uint64_t last, int32_t silent)
{
    keyloom_gap *gap = &decoder->gaps[decoder->gap_count % KL_GAP_RING];
    decoder->gap_count += 1;
    gap->first = first;
    gap->last = last;
    gap->silent = silent;
}

/* The band median was taken so shortly before frame f that its window may have held a quiet
 * found since: the one the band is falling into, or a short one just before it, which alone
 * left too much of the band in every window to be found. Two short mutes with the band between
 * span three windows. */
static int median_recent(const keyloom_decoder *decoder, uint64_t f)
{
    return decoder->median_frame != 0 &&
           f - decoder->median_frame <= recent_windows * kl_window_hops(decoder);
}

/* A quiet frame f, whose window may hold quiet from frame began on: it extends the open gap,
 * reopens one that closed less than a window ago, or opens a new one. The gap's first frame is
 * the first whose window lay mostly in the quiet, a window after it began. A median measured
 * while the band was falling quiet understates it: the one before it stands again. */
static void enter_quiet(keyloom_decoder *decoder, uint64_t f, uint64_t began)
{
    const uint64_t window = kl_window_hops(decoder);
    decoder->quiet_tail = window;
    keyloom_gap *gap = newest(decoder);
    if (gap && (gap->last == KL_GAP_OPEN || f - gap->last <= window)) {
        gap->last = KL_GAP_OPEN;
        return;
    }
    const uint64_t taken = decoder->median_frame;
    const int falling = taken != 0 && taken >= began;
    /* Far below the one before it, shortly before: taken in a short quiet that the gap began
     * with. The floors learnt from it learn anew after the gap. */
    const int earlier = taken != 0 && !falling && median_recent(decoder, f) &&
                        decoder->band_median < decoder->median_before * suspect_ratio;
    if (earlier) {
        const keyloom_gap *last = newest(decoder);
        began = taken > window ? taken - window : 0;
        if (last && began + window <= last->last)
            began = last->last + 1 - window;
        decoder->floors_stale = 1;
    }
    open_gap(decoder, began + window, KL_GAP_OPEN, 1);
    if (falling || earlier)
        decoder->band_median = decoder->median_before;
}

static void leave_quiet(keyloom_decoder *decoder, uint64_t f)
{
    if (gap_open(decoder))
        newest(decoder)->last = f - 1;
    if (decoder->quiet_tail > 0)
        decoder->quiet_tail -= 1;
    /* The first frame clear of the quiet takes the median the rise left owing; the floors
     * learn anew from it. */
    if (decoder->quiet_tail == 0 && decoder->floors_stale && !kl_input_hushed(decoder) &&
        decoder->zero_hops == 0) {
        decoder->floors_stale = 0;
        decoder->floor_epoch += 1;
    }
}

/* Band powers are never negative nor NaN, and such floats order as their bits do: compared as
 * integers, the loop vectorises, where a float maximum would have to keep NaN's order. */
KL_ELEMENTWISE static float row_peak(const float *row, int32_t bins)
{
    uint32_t peak = 0;
    for (int32_t i = 0; i < bins; i++) {
        uint32_t bits;
        memcpy(&bits, &row[i], sizeof bits);
        peak = bits > peak ? bits : peak;
    }
    float value;
    memcpy(&value, &peak, sizeof value);
    return value;
}

/* A bin index limited to 0 .. bins. */
static int32_t within_band(int32_t index, int32_t bins)
{
    return index < 0 ? 0 : (index > bins ? bins : index);
}

/* The band's strongest bin, away from the I/Q centre. */
static float band_peak(const keyloom_decoder *decoder, const float *row)
{
    const int32_t bins = decoder->bins;
    if (!decoder->is_iq)
        return row_peak(row, bins);
    const int32_t guard = centre_guard_bins(decoder);
    const int32_t centre = -decoder->first_bin;
    const int32_t below = within_band(centre - guard, bins);
    const int32_t above = within_band(centre + guard + 1, bins);
    const float low = row_peak(row, below);
    const float high = row_peak(row + above, bins - above);
    return low > high ? low : high;
}

/* Nonzero when the median of the band's centre bins lies above level: when more than half of them
 * do, as a count, without sorting them. */
static int centre_above(const keyloom_decoder *decoder, const float *row, float level)
{
    const int32_t n = decoder->bins < KL_MEDIAN_BINS ? decoder->bins : KL_MEDIAN_BINS;
    const float *centre = row + (decoder->bins - n) / 2;
    int32_t above = 0;
    for (int32_t i = 0; i < n; i++)
        above += centre[i] > level;
    return above >= n - n / 2;
}

/* The band came up far above a median measured while nothing was heard: that was a gap. The
 * median follows the band at once, as far as the window holds it yet; the floors learnt so far
 * are learnt anew once the window holds the band alone. */
static void rise_out_of_quiet(keyloom_decoder *decoder, uint64_t f, float median)
{
    open_gap(decoder, f - 1, f - 1, 0);
    decoder->quiet_tail = kl_window_hops(decoder);
    decoder->median_before = decoder->band_median;
    decoder->band_median = median;
    decoder->median_frame = f;
    decoder->median_owed = 1;
    decoder->floors_stale = 1;
}

/* Before any band is heard: the input is quiet (digital silence, or a median far below a heard
 * band's) once its first window is full, or a band comes up out of such quiet. */
static void await_band(keyloom_decoder *decoder, uint64_t f, const float *row)
{
    if (f <= kl_window_hops(decoder))
        return;
    const float now = row ? kl_band_centre_median(decoder, row) : 0.0f;
    if (now < decoder->audible_floor) {
        /* The lowest: a band coming up raises the median over several frames before it is heard. */
        if (!decoder->quiet_start || now < decoder->quiet_level)
            decoder->quiet_level = now;
        decoder->quiet_start = 1;
    } else if (decoder->quiet_start) {
        /* Out of the sound card's faint noise, however far: noise levels learnt in it understate
         * the band, a rise found or not. */
        if (decoder->quiet_level > 0.0f && !decoder->early_quiet) {
            decoder->early_quiet = 1;
            decoder->band_up_frame = f;
        }
        if (now > decoder->quiet_level * rise_ratio)
            rise_out_of_quiet(decoder, f, now);
    }
}

/* The input's first sound after digital silence it began in, shorter than the first window
 * await_band looks at: the band rises out of a quiet all the same, and the frames whose windows
 * still hold the silence understate it. */
static void follow_first_sound(keyloom_decoder *decoder, uint64_t f, const float *row)
{
    if (decoder->sounded || decoder->zero_hops != 0)
        return;
    decoder->sounded = 1;
    if (f > 1 && f <= kl_window_hops(decoder) && !decoder->flushing)
        rise_out_of_quiet(decoder, f, row ? kl_band_centre_median(decoder, row) : 0.0f);
}

/* A heard band that comes up far above its loudest noise so far, and above every bin it ever
 * held, was no band before: the receiver was started, or stayed, in the quiet of a mute that left
 * the sound card's noise, loud enough to count as heard. A band pulled down by its AGC comes back
 * no higher than the strong station it held, and a fade not so far. Frames whose windows are full
 * and clear of any gap teach the loudest levels. */
static void follow_loudness(keyloom_decoder *decoder, uint64_t f, const float *row, float peak)
{
    if (f <= kl_window_hops(decoder) || decoder->quiet_tail > 0 || decoder->flushing)
        return;
    if (decoder->loudest_peak > 0.0f) {
        const float raised = decoder->loudest_median * rise_ratio;
        const float level = raised > decoder->loudest_peak ? raised : decoder->loudest_peak;
        if (centre_above(decoder, row, level)) {
            rise_out_of_quiet(decoder, f, kl_band_centre_median(decoder, row));
            /* Learnt anew from the band, once its tail is over. */
            decoder->loudest_peak = 0.0f;
            decoder->loudest_median = 0.0f;
            return;
        }
    }
    decoder->loudest_peak = peak > decoder->loudest_peak ? peak : decoder->loudest_peak;
    if (decoder->band_median > decoder->loudest_median)
        decoder->loudest_median = decoder->band_median;
}

static uint32_t frame_bits(keyloom_decoder *decoder, int quiet)
{
    const int gap = quiet || decoder->quiet_tail > 0;
    const int silent = gap && newest(decoder) && newest(decoder)->silent;
    return (gap || kl_input_hushed(decoder) ? KL_FRAME_HUSHED : 0u) | (gap ? KL_FRAME_GAP : 0u) |
           (silent ? KL_FRAME_SILENT : 0u);
}

/* The band's noise as last measured clear of any fall: a median taken less than a window ago may
 * have been measured while the band was already falling quiet, and the one before it stands. */
static float band_level(const keyloom_decoder *decoder, uint64_t f)
{
    const float median = decoder->band_median;
    return median_recent(decoder, f) && decoder->median_before > median ? decoder->median_before
                                                                        : median;
}

/* A band is heard at this noise level, and the input is not the flush's own silence. */
static int heard_at(const keyloom_decoder *decoder, float median)
{
    return median >= decoder->audible_floor && !decoder->flushing;
}

/* Nonzero while the newest frame's window holds digital silence, however short. */
static int window_muted(const keyloom_decoder *decoder)
{
    const uint64_t window = kl_window_hops(decoder);
    const uint64_t clear = window < decoder->noise_proof_hops ? window : decoder->noise_proof_hops;
    return decoder->unmuted_hops < clear;
}

/* Digital silence after the input's first sound, before its band is known as one of noise: the
 * receiver was started under full break-in, or the input is a keyed tone without noise, which
 * falls silent between its elements. */
static void note_early_mute(keyloom_decoder *decoder)
{
    if (decoder->hop_muted && decoder->sounded && !decoder->noise_heard && !decoder->flushing)
        decoder->early_quiet = 1;
}

/* Since such silence, or since a band came up out of a start in faint noise, the band's noise as
 * frames whose windows are clear of the silence and of the start show it: their centre medians,
 * smoothed as the band's power is. A keyed tone without noise shows only its faint sidelobes
 * there: no band heard, and no band of noise that the silence could have understated. */
static void follow_clear_band(keyloom_decoder *decoder, uint64_t f, int quiet, const float *row)
{
    if (!decoder->early_quiet || decoder->flushing || !row || quiet || decoder->quiet_tail > 0 ||
        kl_input_hushed(decoder) || window_muted(decoder) ||
        f - decoder->band_up_frame < kl_window_hops(decoder))
        return;
    /* The lower quarter of the centre bins, as the median of noise alone would stand: stations
     * there, keying or not, do not move it. */
    const float median = kl_band_centre_quantile(decoder, row, 1) * noise_median_per_quarter;
    if (!decoder->band_heard && !heard_at(decoder, median))
        return;
    const float decay = decoder->power_decay;
    const float level = decoder->clear_median;
    decoder->clear_median = level > 0.0f ? decay * level + (1.0f - decay) * median : median;
}

float kl_gap_early_level(const keyloom_decoder *decoder)
{
    if (!decoder->early_quiet)
        return 0.0f;
    const float level = decoder->clear_median;
    /* A keyed tone without noise: there was no noise to understate. */
    if (level > 0.0f && level < decoder->audible_floor)
        return 0.0f;
    /* Until a frame clear of the silence shows the band, no floor can be trusted. */
    return level > 0.0f ? level : INFINITY;
}

uint32_t kl_gap_frame(keyloom_decoder *decoder, uint64_t f, const float *row)
{
    const float median = band_level(decoder, f);
    const int heard = heard_at(decoder, median);
    note_early_mute(decoder);
    follow_first_sound(decoder, f, row);
    if (heard && !decoder->band_heard)
        decoder->heard_frame = f;
    decoder->band_heard |= heard;
    if (decoder->band_heard && decoder->unmuted_hops >= decoder->noise_proof_hops)
        decoder->noise_heard = 1;
    /* Once a band of noise has been heard, any moment of digital silence, which no such band
     * holds. A keyed tone without noise falls silent between its elements, and a band that has
     * done so is no band of noise that could fall quiet. */
    const int muted = decoder->noise_heard && !decoder->flushing && decoder->hop_muted;
    const int noise = decoder->noise_heard || f - decoder->heard_frame <= decoder->unmuted_hops;
    const float peak = row ? band_peak(decoder, row) : 0.0f;
    int quiet = muted;
    if (heard && noise) {
        if (!quiet && row)
            quiet = peak < median * quiet_ratio;
    } else if (!decoder->band_heard && !decoder->flushing) {
        await_band(decoder, f, row);
    }
    if (quiet) {
        /* Silence is seen as its first hop comes in; a band falling quiet once most of the
         * window is. */
        const uint64_t window = kl_window_hops(decoder);
        enter_quiet(decoder, f, muted ? f : (f > window ? f - window : 0));
    } else {
        leave_quiet(decoder, f);
        if (row && (decoder->band_heard || !decoder->quiet_start))
            follow_loudness(decoder, f, row, peak);
    }
    follow_clear_band(decoder, f, quiet, row);
    return frame_bits(decoder, quiet);
}

uint32_t kl_gap_idle(keyloom_decoder *decoder, uint64_t n)
{
    const uint64_t f = decoder->frame_count + 1;
    const int quiet = decoder->noise_heard && !decoder->flushing && decoder->clear_hops == 0;
    if (quiet)
        enter_quiet(decoder, f, f);
    else
        for (uint64_t i = 0; i < n && (gap_open(decoder) || decoder->quiet_tail > 0); i++)
            leave_quiet(decoder, f + i);
    return frame_bits(decoder, quiet);
}

/* How far, in frames, keying may end before a gap or begin after it and still be cut by it. A
 * gap's first frame is one whose window lay mostly in the quiet, about half a window after the
 * quiet began as frames and characters count time (by their windows' centres); its last, half a
 * window before the quiet ended. Keying that ends, or begins, less than a word space from the
 * quiet was in progress. */
static uint64_t gap_reach(const keyloom_decoder *decoder, uint64_t margin)
{
    return (kl_window_hops(decoder) + 1) / 2 + margin;
}

int kl_gap_near(const keyloom_decoder *decoder, uint64_t first, uint64_t last, uint64_t margin)
{
    /* Search frames run K(23) behind the band's. */
    const uint64_t reach = gap_reach(decoder, margin);
    const uint64_t delay = (uint64_t)kl_frames(decoder, kl_decision_delay_frames);
    const uint64_t kept = decoder->gap_count < KL_GAP_RING ? decoder->gap_count : KL_GAP_RING;
    for (uint64_t k = 0; k < kept; k++) {
        const keyloom_gap *gap = &decoder->gaps[(decoder->gap_count - 1 - k) % KL_GAP_RING];
        const uint64_t start = gap->first + delay;
        const uint64_t end = gap->last == KL_GAP_OPEN ? KL_GAP_OPEN : gap->last + delay;
        const uint64_t from = start > reach ? start - reach : 0;
        const uint64_t to = end > KL_GAP_OPEN - reach ? KL_GAP_OPEN : end + reach;
        if (from <= last && first <= to)
            return 1;
    }
    return 0;
}

const keyloom_gap *kl_gap_at(const keyloom_decoder *decoder, uint64_t g)
{
    /* Frames whose windows held any of the quiet: from when it began, a window before the gap's
     * first frame, to a window after its last. */
    const uint64_t reach = kl_window_hops(decoder);
    const uint64_t delay = (uint64_t)kl_frames(decoder, kl_decision_delay_frames);
    const uint64_t kept = decoder->gap_count < KL_GAP_RING ? decoder->gap_count : KL_GAP_RING;
    for (uint64_t k = 0; k < kept; k++) {
        const keyloom_gap *gap = &decoder->gaps[(decoder->gap_count - 1 - k) % KL_GAP_RING];
        /* Gaps come in order: one that ended before g, and every older one, hold nothing. */
        if (gap->last != KL_GAP_OPEN && gap->last + reach + delay < g)
            return NULL;
        const uint64_t first = gap->first + delay;
        if ((first > reach ? first - reach : 0) <= g)
            return gap;
    }
    return NULL;
}

/* A probability above this decides the key down. */
static const float key_down = 0.5f;

void kl_gap_follow(const keyloom_decoder *decoder, keyloom_slot *slot, uint64_t g, float p)
{
    const int keyed = p > key_down;
    if (!keyed && slot->gaps_followed == decoder->gap_count)
        return;
    const uint64_t margin = kl_word_space_frames(decoder, slot);
    if (keyed) {
        if (slot->keyed_frame == 0 || g - slot->keyed_frame >= margin)
            slot->keyed_run_start = g;
        slot->keyed_frame = g;
    }
    if (slot->gaps_followed == decoder->gap_count)
        return;
    const uint64_t delay = (uint64_t)kl_frames(decoder, kl_decision_delay_frames);
    const uint64_t reach = gap_reach(decoder, margin);
    for (; slot->gaps_followed < decoder->gap_count; slot->gaps_followed++) {
        if (decoder->gap_count - slot->gaps_followed > KL_GAP_RING)
            continue;
        const keyloom_gap *gap = &decoder->gaps[slot->gaps_followed % KL_GAP_RING];
        const uint64_t start = gap->first + delay;
        if (g < start)
            return;
        /* The sender was keying as the gap began: the run in progress is cut. */
        if (slot->keyed_frame != 0 && slot->keyed_frame + reach >= start)
            kl_word_mark_cut(slot, slot->keyed_run_start);
    }
}

void kl_gap_forget(keyloom_decoder *decoder)
{
    memset(decoder->gaps, 0, sizeof decoder->gaps);
    decoder->gap_count = 0;
    decoder->quiet_tail = 0;
    decoder->median_before = 0.0f;
    decoder->median_frame = 0;
    decoder->flushing = 0;
    decoder->floors_stale = 0;
    decoder->band_heard = 0;
    decoder->heard_frame = 0;
    decoder->quiet_start = 0;
    decoder->quiet_level = 0.0f;
    decoder->loudest_peak = 0.0f;
    decoder->loudest_median = 0.0f;
    decoder->noise_heard = 0;
    decoder->sounded = 0;
    decoder->early_quiet = 0;
    decoder->band_up_frame = 0;
    decoder->clear_median = 0.0f;
}

/* Sets the level below which a band median counts as nothing heard. */
void kl_gap_init(keyloom_decoder *decoder)
{
    decoder->audible_floor = (float)(kl_frontend_noise_power(decoder, lsb) * audible_margin);
    const uint64_t mute = (uint64_t)ceil(mute_min_seconds * decoder->config.sample_rate);
    decoder->mute_min_samples = mute > mute_min_floor ? mute : mute_min_floor;
    decoder->noise_proof_hops = (uint64_t)ceil(noise_proof_seconds * decoder->config.sample_rate /
                                               (double)decoder->geometry.hop);
    decoder->floor_epoch = 0;
    kl_gap_forget(decoder);
}
