#include <math.h>
#include <stdint.h>

#include "keyloom_internal.h"

/* Built-in priors of the five kinds: means of ln(duration) in nominal frames (about 5.1, 14.9,
 * 4.5, 15.2 and 35.2 frames, a little above 23 WPM) and their variances. */
static const double prior_mean[KL_KINDS] = {1.62, 2.7, 1.5, 2.72, 3.56};
static const double prior_var[KL_KINDS] = {0.0567, 0.0509, 0.071, 0.0779, 0.0697};

/* Prior covariance of the means across kinds; its diagonal is prior_var. */
static const double prior_cov[KL_KINDS][KL_KINDS] = {
    {0.0567, 0.0492, 0.0454, 0.0474, 0.0367}, {0.0492, 0.0509, 0.0508, 0.0502, 0.0385},
    {0.0454, 0.0508, 0.071, 0.0602, 0.0464},  {0.0474, 0.0502, 0.0602, 0.0779, 0.0612},
    {0.0367, 0.0385, 0.0464, 0.0612, 0.0697},
};

/* Inverse of prior_cov as stored (six decimals). */
static const double prior_precision[KL_KINDS][KL_KINDS] = {
    {118.485229, -134.391098, 23.3962, -2.06853, -1.91305},
    {-134.391098, 231.483887, -65.24353, -20.121161, 3.99912},
    {23.3962, -65.24353, 64.486313, -22.355499, 0.41933},
    {-2.06853, -20.121161, -22.355499, 74.339058, -38.187592},
    {-1.91305, 3.99912, 0.41933, -38.187592, 46.396938},
};

/* Process noise of the Kalman update, as a fraction of prior_cov. */
static const double process_noise = 0.003;

/* How often each kind occurs among marks (dot, dash) and among gaps. */
static constexpr double kind_weight[KL_KINDS] = {0.58, 0.42, 0.65, 0.23, 0.12};

/* Lengths of the kinds in dot units. */
static constexpr double dot_units = 1.0;
static constexpr double dash_units = 3.0;
static constexpr double element_gap_units = 1.0;
static constexpr double char_gap_units = 3.0;
static constexpr double word_gap_units = 8.0;

/* A window holds this many marks and as many gaps, alternating. */
static const int window_marks = KL_STATS_WINDOW / 2;

/* C(7, k): ways to choose which of the window's seven marks are dots. */
static const double choose7[window_marks + 1] = {1, 7, 21, 35, 35, 21, 7, 1};

/* Prior probability of splitting the window's seven gaps into l element gaps and m character
 * gaps (the rest word gaps), indexed [l][m]; only splits with l >= 2 and at most four word gaps
 * are looked up. */
static const double gap_prior[window_marks + 1][window_marks + 1] = {
    {0},
    {0},
    {0, 0.00041, 0.00123, 0.00519, 0.00505, 0.00191},
    {0, 0.00027, 0.00178, 0.01939, 0.04984},
    {0, 0.00096, 0.04438, 0.20306},
    {0, 0, 0.01557},
    {0, 0},
    {0},
};

/* At one word per minute a dot unit lasts 1200 ms (fifty units to the word PARIS). */
static constexpr double dot_unit_ms_at_one_wpm = 1200.0;
/* The mean of a dot, a dash and an element gap, weighted by how often each occurs, lasts 2.49 dot
 * units: this turns its length in nominal frames into words per minute. */
static constexpr double speed_constant =
    (kind_weight[KL_KIND_DOT] * dot_units + kind_weight[KL_KIND_DASH] * dash_units +
     kind_weight[KL_KIND_ELEMENT_GAP] * element_gap_units) *
    dot_unit_ms_at_one_wpm / kl_nominal_frame_ms;

/* The configured speed that the built-in priors stand for. */
static const double prior_wpm = 23.16;

static const int32_t marks_needed = 3;    /* marks_seen saturates here */
static const int32_t acquire_limit = 256; /* elements that end acquisition */
static const double release_quiet = 75.0; /* nominal quiet frames that end acquisition */
static const double long_element = 60.0;  /* nominal frames; longer elements do not train */

/* The quick speed lock is tried while the window holds this many elements. */
static const int32_t quick_lock_first = 3;
static const int32_t quick_lock_last = 7;
/* It takes the first elements for one speed when the longest mark is this many times the shortest
 * (a dash to a dot) and the shortest gap this many times the shortest mark (an element gap). */
static const double quick_dash_ratio_min = 2.5;
static const double quick_dash_ratio_max = 3.7;
static const double quick_gap_ratio_min = 0.65;
static const double quick_gap_ratio_max = 1.6;
/* It moves the means only when the speed is off by more than this (a log ratio, about 50 %). */
static const double quick_shift_min = 0.4;

/* Floors that keep the density finite: duration (nominal frames) and variance. */
static const double duration_floor = 1e-9;
static const double variance_floor = 1e-6;
/* Standard deviations of the means' uncertainty that bound a gap kind's spread. */
static const double spread_deviations = 3.0;
/* Probability mass spread evenly between the element-gap and the word-gap spreads for a
 * character gap, and beyond the character-gap spread, up to a log duration of
 * word_gap_log_limit, for a word gap. */
static const double char_gap_floor_mass = 0.0001;
static const double word_gap_floor_mass = 0.1;
static const double word_gap_log_limit = 300.0;
/* A gap always keeps this much word-gap score. */
static const double word_gap_score_floor = 0.001;

/* Weight of a split that the gap prior rules out, and the total weight below which the window
 * fits no split. */
static const double gap_prior_floor = 1e-9;
static const double total_weight_floor = 1e-200;

/* Each kind's variance moves by keep x itself + learn x the squared residual: fast while
 * acquiring, slowly after. */
static const double variance_keep_acquiring = 0.5;
static const double variance_learn_acquiring = 0.5;
static const double variance_keep = 0.8;
static const double variance_learn = 0.2;
/* The variance stays between (spread_min / A)^2 and (f / A)^2 with A = max(|mean|, mean_floor), f
 * spread_max_word_gap for a word gap and spread_max otherwise. */
static const double mean_floor = 0.1;
static const double spread_min = 0.15;
static const double spread_max = 0.5;
static const double spread_max_word_gap = 1.0;

/* A dash stays at least this many dots long, a word gap as many character gaps. */
static const double min_long_ratio = 1.5;

static const double pi = 3.14159265358979323846;

static void set_means(keyloom_stats *stats, double shift)
{
    for (int k = 0; k < KL_KINDS; k++) {
        stats->mu[k] = prior_mean[k] + shift;
        stats->prior[k] = prior_mean[k] + shift;
    }
}

void kl_stats_init(const keyloom_config *config, keyloom_stats *stats)
{
    double shift = 0.0;
    if (config->wpm > 0.0f)
        shift = log(prior_wpm / (double)config->wpm);

    *stats = keyloom_stats{};
    set_means(stats, shift);
    for (int i = 0; i < KL_KINDS; i++) {
        stats->var[i] = prior_var[i];
        for (int j = 0; j < KL_KINDS; j++)
            stats->cov[i][j] = prior_cov[i][j];
    }
    stats->acquiring = 1;
    stats->changed = 1;
    stats->wpm = kl_speed(stats);
}

double kl_speed(const keyloom_stats *stats)
{
    const double *mu = stats->mu;
    return speed_constant / (kind_weight[KL_KIND_DOT] * exp(mu[KL_KIND_DOT]) +
                             kind_weight[KL_KIND_DASH] * exp(mu[KL_KIND_DASH]) +
                             kind_weight[KL_KIND_ELEMENT_GAP] * exp(mu[KL_KIND_ELEMENT_GAP]));
}

double kl_score(const keyloom_stats *stats, int32_t kind, double duration)
{
    if (kind < 0 || kind >= KL_KINDS)
        return 0.0;
    /* The density divides by the same floored duration as the logarithm, so a zero length
     * scores 0 rather than 0/0. */
    double d = fmax(duration, duration_floor);
    double x = log(d);
    double v = fmax(stats->var[kind], variance_floor);
    double w = kind_weight[kind];
    double r = x - stats->mu[kind];
    double p = w * exp(-(r * r) / (2.0 * v)) / sqrt(2.0 * pi * v) / d;

    if (kind <= KL_KIND_ELEMENT_GAP)
        return p * w;

    if (kind == KL_KIND_CHAR_GAP) {
        /* A small floor between the element-gap and the word-gap spreads. */
        double lo = stats->mu[KL_KIND_ELEMENT_GAP] +
                    spread_deviations *
                        sqrt(fmax(stats->cov[KL_KIND_ELEMENT_GAP][KL_KIND_ELEMENT_GAP], 0.0));
        if (x > lo) {
            double hi =
                stats->mu[KL_KIND_CHAR_GAP] +
                spread_deviations * sqrt(fmax(stats->cov[KL_KIND_WORD_GAP][KL_KIND_WORD_GAP], 0.0));
            if (x < hi)
                p += char_gap_floor_mass / (hi - lo);
        }
        return p;
    }

    /* A word gap may be any length beyond the character-gap spread. */
    double hi3 =
        stats->mu[KL_KIND_CHAR_GAP] +
        spread_deviations * sqrt(fmax(stats->cov[KL_KIND_CHAR_GAP][KL_KIND_CHAR_GAP], 0.0));
    if (x > hi3 && x < word_gap_log_limit)
        p += word_gap_floor_mass / (word_gap_log_limit - hi3);
    return p;
}

void kl_classify(const keyloom_stats *stats, keyloom_element *element, double scale)
{
    for (int k = 0; k < KL_KINDS; k++)
        element->scores[k] = 0.0;

    int32_t first = element->duration > 0 ? KL_KIND_DOT : KL_KIND_ELEMENT_GAP;
    int32_t last = element->duration > 0 ? KL_KIND_DASH : KL_KIND_WORD_GAP;
    double length = fabs((double)element->duration) * scale;

    int32_t best = first;
    for (int32_t k = first; k <= last; k++) {
        double score = kl_score(stats, k, length);
        if (k == KL_KIND_WORD_GAP)
            score = fmax(score, word_gap_score_floor);
        element->scores[k] = score;
        if (score >= element->scores[best])
            best = k;
    }
    element->kind = best;
}

static void sort_ascending(double *values, int n)
{
    for (int i = 1; i < n; i++) {
        double v = values[i];
        int j = i - 1;
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            j--;
        }
        values[j + 1] = v;
    }
}

static double group_mean(const double *values, int n)
{
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += values[i];
    return sum / n;
}

static double spread(const double *values, int n, double mean, double variance)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        double d = values[i] - mean;
        sum += d * d / variance;
    }
    return sum;
}

/* A group's mean and its spread about that mean. */
typedef struct group_fit {
    double mean;
    double spread;
} group_fit;

static group_fit fit_group(const double *values, int n, double variance)
{
    group_fit fit;
    fit.mean = group_mean(values, n);
    fit.spread = spread(values, n, fit.mean, variance);
    return fit;
}

/* The spread of a group about mean, taken from its fit while mean is the group's own (an empty
 * group's or one whose mean is 0 is given another). */
static double spread_about(const group_fit *fit, const double *values, int n, double mean,
                           double variance)
{
    return mean == fit->mean ? fit->spread : spread(values, n, mean, variance);
}

/* Parts of the window a split puts into element, character and word gaps. */
static const int gap_groups = 3;
/* Word gaps (a) and character gaps (m) of a split: a + m <= 5. */
static const int most_word_gaps = 4;
static const int most_split_gaps = 5;

/* Batch estimate of the five means from the window: every split of the sorted marks into dots
 * and dashes and of the sorted gaps into element, character and word gaps, weighted by how well
 * it fits and how plausible it is. A group's fit depends only on where the split puts its bounds,
 * so the fits are worked out once per bound, not per split. */
static void batch_means(const keyloom_stats *stats, const double *marks, const double *gaps,
                        double *batch)
{
    /* Each group's mean less the offset of its length in dot units gives the dot unit. */
    const double unit_offset[KL_KINDS] = {log(dot_units), log(dash_units), log(element_gap_units),
                                          log(char_gap_units), log(word_gap_units)};
    const int half = window_marks;

    group_fit gap_fits[most_word_gaps + 1][most_split_gaps + 1][gap_groups];
    for (int a = 0; a <= most_word_gaps; a++) {
        for (int m = 0; m <= most_split_gaps - a; m++) {
            int l = half - a - m;
            gap_fits[a][m][0] = fit_group(gaps, l, prior_var[KL_KIND_ELEMENT_GAP]);
            gap_fits[a][m][1] = fit_group(gaps + l, m, prior_var[KL_KIND_CHAR_GAP]);
            gap_fits[a][m][2] = fit_group(gaps + l + m, a, prior_var[KL_KIND_WORD_GAP]);
        }
    }

    double total = 0.0;
    double sums[KL_KINDS] = {0};

    for (int k = 0; k <= half; k++) {
        /* The split's weight is multiplied out left to right, so its first factors are one value
         * per k. */
        const double dot_split = choose7[k] * pow(kind_weight[KL_KIND_DOT], k) *
                                 pow(kind_weight[KL_KIND_DASH], half - k);
        const group_fit dots = fit_group(marks, k, prior_var[KL_KIND_DOT]);
        const group_fit dashes = fit_group(marks + k, half - k, prior_var[KL_KIND_DASH]);
        for (int a = 0; a <= most_word_gaps; a++) {
            for (int m = 0; m <= most_split_gaps - a; m++) {
                int l = half - a - m;
                const group_fit *fits = gap_fits[a][m];
                double mean[KL_KINDS] = {dots.mean, dashes.mean, fits[0].mean, fits[1].mean,
                                         fits[2].mean};

                double unit_sum = 0.0;
                int unit_count = 0;
                for (int i = 0; i < KL_KINDS; i++) {
                    if (mean[i] > 0.0) {
                        unit_sum += mean[i] - unit_offset[i];
                        unit_count++;
                    }
                }
                double unit = unit_count > 0 ? unit_sum / unit_count : prior_mean[KL_KIND_DOT];
                for (int i = 0; i < KL_KINDS; i++) {
                    if (mean[i] == 0.0)
                        mean[i] = unit + unit_offset[i];
                }

                double r = spread_about(&dots, marks, k, mean[KL_KIND_DOT], prior_var[KL_KIND_DOT]);
                r += spread_about(&dashes, marks + k, half - k, mean[KL_KIND_DASH],
                                  prior_var[KL_KIND_DASH]);
                r += spread_about(&fits[0], gaps, l, mean[KL_KIND_ELEMENT_GAP],
                                  prior_var[KL_KIND_ELEMENT_GAP]);
                r += spread_about(&fits[1], gaps + l, m, mean[KL_KIND_CHAR_GAP],
                                  prior_var[KL_KIND_CHAR_GAP]);
                r += spread_about(&fits[2], gaps + l + m, a, mean[KL_KIND_WORD_GAP],
                                  prior_var[KL_KIND_WORD_GAP]);

                double d[KL_KINDS];
                for (int i = 0; i < KL_KINDS; i++)
                    d[i] = mean[i] - stats->prior[i];
                double q2 = 0.0;
                for (int i = 0; i < KL_KINDS; i++)
                    for (int j = 0; j < KL_KINDS; j++)
                        q2 += d[i] * prior_precision[i][j] * d[j];

                double w = dot_split * (gap_prior[l][m] + gap_prior_floor) * exp(-(r + q2) / 2.0);
                total += w;
                for (int i = 0; i < KL_KINDS; i++)
                    sums[i] += w * mean[i];
            }
        }
    }

    for (int i = 0; i < KL_KINDS; i++)
        batch[i] =
            (total > total_weight_floor && isfinite(total)) ? sums[i] / total : stats->prior[i];
}

/* One Kalman update of the means with one element of kind k at log duration x. */
static void kalman_update(keyloom_stats *stats, int k, double x)
{
    double r = x - stats->mu[k];
    double a = stats->acquiring ? variance_keep_acquiring : variance_keep;
    double b = stats->acquiring ? variance_learn_acquiring : variance_learn;
    double scale = fmax(fabs(stats->mu[k]), mean_floor);
    double f = k == KL_KIND_WORD_GAP ? spread_max_word_gap : spread_max;
    double lower = (spread_min / scale) * (spread_min / scale);
    double upper = (f / scale) * (f / scale);
    stats->var[k] = fmax(lower, fmin(upper, a * stats->var[k] + b * (r * r)));

    double c[KL_KINDS][KL_KINDS];
    for (int i = 0; i < KL_KINDS; i++)
        for (int j = 0; j < KL_KINDS; j++)
            c[i][j] = stats->cov[i][j] + process_noise * prior_cov[i][j];
    double s = c[k][k] + stats->var[k];
    for (int i = 0; i < KL_KINDS; i++)
        for (int j = 0; j < KL_KINDS; j++)
            stats->cov[i][j] = c[i][j] - c[i][k] * c[k][j] / s;

    for (int i = 0; i < KL_KINDS; i++)
        stats->mu[i] += stats->cov[i][k] * r / stats->var[k];
}

static void reestimate(keyloom_stats *stats, double s)
{
    const int half = window_marks;
    const double log_long = log(long_element);
    double marks[KL_STATS_WINDOW];
    double gaps[KL_STATS_WINDOW];
    int mark_count = 0;
    int gap_count = 0;

    for (int i = 0; i < stats->count; i++) {
        const keyloom_element *e = &stats->window[i];
        double x = log(fabs((double)e->duration) * s);
        if (e->duration > 0)
            marks[mark_count++] = x;
        else
            gaps[gap_count++] = x;
    }
    if (mark_count != half || gap_count != half)
        return;

    /* Pauses of a minute's length say nothing about the keying: they stand in as the longest
     * ordinary gap. */
    double longest_short = -HUGE_VAL;
    int short_count = 0;
    for (int i = 0; i < half; i++) {
        if (gaps[i] < log_long) {
            longest_short = fmax(longest_short, gaps[i]);
            short_count++;
        }
    }
    for (int i = 0; i < half; i++) {
        if (gaps[i] >= log_long)
            gaps[i] = short_count > 0 ? longest_short : stats->mu[KL_KIND_WORD_GAP];
    }

    sort_ascending(marks, half);
    sort_ascending(gaps, half);

    double batch[KL_KINDS];
    batch_means(stats, marks, gaps, batch);

    double saved[KL_KINDS];
    for (int i = 0; i < KL_KINDS; i++) {
        saved[i] = stats->mu[i];
        stats->mu[i] = batch[i];
    }
    for (int i = 0; i < stats->count; i++)
        kl_classify(stats, &stats->window[i], s);
    for (int i = 0; i < KL_KINDS; i++)
        stats->mu[i] = saved[i];

    for (int i = 0; i < stats->count; i++) {
        const keyloom_element *e = &stats->window[i];
        double length = fabs((double)e->duration) * s;
        if (length < long_element)
            kalman_update(stats, e->kind, log(length));
    }

    const double log_ratio = log(min_long_ratio);
    stats->mu[KL_KIND_DASH] = fmax(stats->mu[KL_KIND_DASH], stats->mu[KL_KIND_DOT] + log_ratio);
    stats->mu[KL_KIND_WORD_GAP] =
        fmax(stats->mu[KL_KIND_WORD_GAP], stats->mu[KL_KIND_CHAR_GAP] + log_ratio);
}

/* Snaps to the speed of the first few clean elements when they look like dots, dashes and
 * element gaps of one speed far from the current one. */
static void quick_lock(keyloom_stats *stats, double s)
{
    int32_t shortest_mark = INT32_MAX;
    int32_t longest_mark = 0;
    int32_t shortest_gap = INT32_MAX;
    for (int i = 0; i < stats->count; i++) {
        const keyloom_element *e = &stats->window[i];
        if (e->doubtful)
            return;
        if (e->duration > 0) {
            if (e->duration < shortest_mark)
                shortest_mark = e->duration;
            if (e->duration > longest_mark)
                longest_mark = e->duration;
        } else {
            int32_t gap = e->duration == INT32_MIN ? INT32_MAX : -e->duration;
            if (gap < shortest_gap)
                shortest_gap = gap;
        }
    }

    double m = shortest_mark;
    double big = longest_mark;
    double g = shortest_gap;
    if (!(quick_dash_ratio_min * m <= big && big <= quick_dash_ratio_max * m &&
          quick_gap_ratio_min * m <= g && g <= quick_gap_ratio_max * m))
        return;

    /* The dot unit as the mean of what the dash, the dot and the gap each say. */
    double unit = (big / dash_units + m + g) / 3.0;
    double shift = log(unit * s) - prior_mean[KL_KIND_DOT];
    if (fabs(shift) < quick_shift_min)
        return;

    set_means(stats, shift);
    stats->quick_locked = 1;
    stats->changed = 1;
    stats->wpm = kl_speed(stats);
}

static void finish_reestimate(keyloom_stats *stats, double s)
{
    reestimate(stats, s);
    stats->wpm = kl_speed(stats);
    stats->count = 0;
    stats->acquiring = 0;
    stats->changed = 1;
    stats->converged = 1;
}

void kl_stats_observe(const keyloom_decoder *decoder, keyloom_slot *slot,
                      const keyloom_element *element)
{
    keyloom_stats *stats = &slot->stats;
    double s = decoder->time_scale;

    if (element->duration == 0 || element->end_frame <= stats->last_end_frame)
        return;
    stats->last_end_frame = element->end_frame;

    int is_mark = element->duration > 0;
    int store;
    if (stats->marks_seen == 0) {
        if (!is_mark)
            return;
        stats->marks_seen = 1;
        store = 1;
    } else {
        if (is_mark && stats->marks_seen < marks_needed)
            stats->marks_seen += 1;
        store = stats->count == 0 || is_mark != (stats->window[stats->count - 1].duration > 0);
    }

    if (stats->acquiring && stats->acquire_count < acquire_limit)
        stats->acquire_count += 1;
    if (store && stats->count < KL_STATS_WINDOW)
        stats->window[stats->count++] = *element;

    if (stats->acquiring) {
        int try_lock = !stats->quick_locked && decoder->config.wpm == 0.0f && is_mark &&
                       stats->count >= quick_lock_first && stats->count <= quick_lock_last;
        if (try_lock)
            quick_lock(stats, s);
        else if (stats->count == KL_STATS_WINDOW) {
            finish_reestimate(stats, s);
            return;
        }
        kl_stats_release(decoder, slot);
        return;
    }

    if (stats->count == KL_STATS_WINDOW)
        finish_reestimate(stats, s);
}

void kl_stats_commit(const keyloom_decoder *decoder, keyloom_slot *slot,
                     const keyloom_element *elements, int32_t n, int32_t final)
{
    for (int32_t i = n - 1; i >= 0; i--)
        kl_stats_observe(decoder, slot, &elements[i]);
    if (final && slot->stats.acquiring)
        kl_stats_release(decoder, slot);
}

void kl_stats_release(const keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_stats *stats = &slot->stats;
    if (!stats->acquiring)
        return;
    if (slot->quiet_frames < kl_frames(decoder, release_quiet) &&
        stats->acquire_count < acquire_limit)
        return;
    if (stats->marks_seen == marks_needed || (stats->marks_seen >= 1 && slot->locked)) {
        stats->acquiring = 0;
        stats->converged = stats->marks_seen == marks_needed;
    }
}
