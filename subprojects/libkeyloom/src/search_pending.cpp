/* Empty search hooks so that the library links; the search stage replaces this file. */
#include "keyloom_internal.h"

void kl_wfst_init(keyloom_decoder *, keyloom_slot *) {}
void kl_wfst_advance(keyloom_decoder *, keyloom_slot *, float, uint64_t, uint32_t) {}
void kl_wfst_flush(keyloom_decoder *, keyloom_slot *) {}

void kl_wfst_order(keyloom_search *search, int32_t beam, uint32_t n)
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
