#include <math.h>

#include "keyloom_internal.h"

/* ---- sliding-window filters ---- */

void kl_filter_init(keyloom_filter *filter, int32_t window)
{
    *filter = keyloom_filter{};
    if (window < 1)
        window = 1;
    if (window > KL_FILTER_CAPACITY)
        window = KL_FILTER_CAPACITY;
    filter->window = window;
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
static void add_compensated(keyloom_filter *filter, float value)
{
    float y = value - filter->compensation;
    float t = filter->sum + y;
    filter->compensation = (t - filter->sum) - y;
    filter->sum = t;
}

static void recompute_sum(keyloom_filter *filter)
{
    filter->sum = 0.0f;
    filter->compensation = 0.0f;
    for (int32_t i = 0; i < filter->window; i++)
        add_compensated(filter, filter->values[i]);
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
        add_compensated(filter, -filter->pending);
        add_compensated(filter, x);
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
