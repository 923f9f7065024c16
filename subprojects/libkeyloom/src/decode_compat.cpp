#include "keyloom_internal.h"

/* The signal stage's view of the search: start it with the channel, hand it one frame at a time. */

void kl_segment_init(keyloom_decoder *decoder, keyloom_slot *slot)
{
    kl_wfst_init(decoder, slot);
}

void kl_segment_step(keyloom_decoder *decoder, keyloom_slot *slot, int32_t low_level, float p,
                     int32_t check)
{
    kl_wfst_advance(decoder, slot, p, slot->frame_number, (uint32_t)low_level);
    /* A begun replay comes first; the frame is handed over again once it has run. */
    if (check && !kl_wfst_replay_waiting(slot))
        kl_wfst_check_convergence(decoder, slot);
}
