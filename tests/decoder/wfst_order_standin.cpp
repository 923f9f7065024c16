#include "keyloom_internal.h"

// The beam sort of the search step, for tests that link the later stages without the step itself.
// Weak, so that the library's own definition is used wherever the step is linked in.
__attribute__((weak)) void kl_wfst_order(keyloom_search *search, int32_t beam, uint32_t n)
{
    keyloom_hypothesis *h = search->beams.hypotheses[beam];
    for (uint32_t i = 1; i < n; i++) {
        keyloom_hypothesis moving = h[i];
        uint32_t j = i;
        while (j > 0 && h[j - 1].score < moving.score) {
            h[j] = h[j - 1];
            j--;
        }
        h[j] = moving;
    }
}
