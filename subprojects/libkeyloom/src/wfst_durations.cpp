#include <math.h>
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

/* Per-age tags: generation x age_span + age, with every age below age_span. */
static const uint32_t age_span = 4096;
static const uint32_t generation_limit = 0xfffff;
static const uint16_t no_age = 0xFFFF;

/* Beyond this many standard deviations erfc underflows its useful precision; the asymptotic
 * series of the normal tail takes over. */
static const double tail_z = 8.0;

/* Stay and leave probabilities are kept within 1e-6 of certainty. */
static const double certainty_margin = 1e-6;

/* Variance floors of the duration laws: broad while the search acquires, narrow after. */
static const double acquisition_variance_floor = 0.25;
static const double variance_floor = 0.04;

/* The preview shows a pending character after 2.25 mean element gaps of pause. */
static const float gap_limit_gaps = 2.25f;

/* The root keeps an idle hypothesis with probability 0.95 per nominal frame. */
static const double root_keep = 0.95;
/* The search prunes extensions more than this far below the frame's best score. */
static const float pruning_margin = 10.0f;
/* -ln 0.58: leaving the root enters a dot with the dot's kind weight. */
static const float dot_entry_cost = 0.5447271f;

static const double sqrt2 = 1.4142135623730951;
static const double pi = 3.14159265358979323846;

/* How many ages, from 0 on, lie below the given number of frames; none for NaN. */
static int32_t ages_below(float frames)
{
    if (!(frames > 0.0f))
        return 0;
    if (frames > (float)KL_WFST_AGES)
        return KL_WFST_AGES + 1;
    return (int32_t)ceilf(frames);
}

double kl_wfst_survival_at(const keyloom_decoder *decoder, keyloom_slot *slot, int32_t kind,
                           int32_t age)
{
    keyloom_wfst_durations *d = &slot->search.durations;
    keyloom_survival_entry *entry = &d->survival_cache[kind][age % KL_SURVIVAL_CACHE];
    uint32_t tag = d->generation[kind] * age_span + (uint32_t)age;
    if (entry->tag == tag)
        return entry->value;

    double z = (log((age + 0.5) * decoder->time_scale) - slot->stats.mu[kind]) / d->sigma[kind];
    double value;
    if (z < tail_z) {
        value = log(0.5 * erfc(z / sqrt2));
    } else {
        double f = 1.0 / (z * z);
        double series = 1.0 - f + 3.0 * f * f - 15.0 * f * f * f + 105.0 * f * f * f * f;
        value = -(z * z) / 2.0 - log(z) - log(sqrt(2.0 * pi)) + log(series);
    }

    entry->tag = tag;
    entry->value = value;
    return value;
}

void kl_wfst_prepare_duration(const keyloom_decoder *decoder, keyloom_slot *slot, int32_t kind,
                              int32_t age)
{
    /* Only the root has age 0, and it has constants of its own. */
    if (age <= 0 || age > KL_WFST_AGES || kind < 0 || kind >= KL_KINDS)
        return;

    keyloom_wfst_durations *d = &slot->search.durations;
    if (kl_wfst_duration_ready(d, kind, age))
        return;

    /* Ages are usually prepared in sequence, so the previous survival is at hand. */
    double prev = d->last_age[kind] == age - 1 ? d->last_survival[kind]
                                               : kl_wfst_survival_at(decoder, slot, kind, age - 1);
    double cur = kl_wfst_survival_at(decoder, slot, kind, age);

    double stay = cur - prev;
    stay = fmin(stay, log(1.0 - certainty_margin));
    stay = fmax(stay, log(certainty_margin));
    keyloom_duration_step *step = &d->steps[kl_wfst_duration_index((uint32_t)kind, (uint32_t)age)];
    step->stay = (float)stay;
    step->leave = (float)log(-expm1(stay));

    d->last_survival[kind] = cur;
    d->last_age[kind] = (uint16_t)age;
    if (age > d->made_ages[kind])
        d->made_ages[kind] = (uint16_t)age;
}

void kl_wfst_durations(const keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_wfst_durations *d = &slot->search.durations;
    keyloom_stats *stats = &slot->stats;
    double floor = slot->search.acquisition_mode ? acquisition_variance_floor : variance_floor;
    int changed = 0;

    for (int k = 0; k < KL_KINDS; k++) {
        double v = fmax(stats->var[k], floor);
        if (d->valid && stats->mu[k] == d->mean[k] && v == d->variance[k])
            continue;

        /* The model changes seldom and few ages are made in between, so the kind's table entries
         * made are cleared; its cached survivals, read at random while preparing, carry the
         * generation they were made in. Age 0 is the root's and is left alone. */
        for (uint32_t age = 1; age <= d->made_ages[k]; age++)
            memset(&d->steps[kl_wfst_duration_index((uint32_t)k, age)], 0, sizeof d->steps[0]);
        d->made_ages[k] = 0;
        d->generation[k] += 1;
        if (d->generation[k] == generation_limit) {
            for (int i = 0; i < KL_SURVIVAL_CACHE; i++)
                d->survival_cache[k][i].tag = 0;
            d->generation[k] = 1;
        }

        d->sigma[k] = sqrt(v);
        d->last_age[k] = no_age;
        d->mean[k] = stats->mu[k];
        d->variance[k] = v;
        changed = 1;
    }

    if (changed || !d->valid) {
        d->valid = 1;
        double s = decoder->time_scale;
        float gap = (float)exp((double)(float)d->mean[KL_KIND_ELEMENT_GAP]) * gap_limit_gaps;
        d->gap_limit = (float)((double)gap / s);
        float dash = (float)exp((double)(float)d->mean[KL_KIND_DASH]);
        d->dah_frames = (float)((double)dash / s);
        for (int k = 0; k < KL_KINDS; k++)
            d->short_dash_ages[k] = k == KL_KIND_DASH ? ages_below(d->dah_frames) : 0;
    }

    stats->changed = 0;
}

void kl_wfst_root_durations(const keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_wfst_durations *d = &slot->search.durations;
    keyloom_duration_step *root = &d->steps[kl_wfst_duration_index(KL_WFST_ROOT_ROW, 0)];
    float keep = (float)log(root_keep);
    root->stay = (float)((double)keep * decoder->time_scale);
    root->leave = (float)log(-expm1((double)root->stay));
    /* A dot entered from the root scores root->leave + ln 0.58 + ln(p / (1 - p)); below this p it
     * falls more than the pruning margin under staying at the root. */
    float odds = root->stay - pruning_margin - root->leave + dot_entry_cost;
    double e = exp((double)odds);
    d->idle_threshold = (float)(e / (1.0 + e));
}
