/* Empty search hooks so that the library links; the search stage replaces this file. */
#include "keyloom_internal.h"

void kl_wfst_init(keyloom_decoder *, keyloom_slot *) {}
void kl_wfst_advance(keyloom_decoder *, keyloom_slot *, float, uint64_t, int32_t) {}
void kl_wfst_flush(keyloom_decoder *, keyloom_slot *) {}
void kl_wfst_check_convergence(keyloom_decoder *, keyloom_slot *) {}
void kl_wfst_preview(keyloom_decoder *, keyloom_slot *) {}
