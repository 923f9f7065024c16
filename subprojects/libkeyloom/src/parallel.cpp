#include <errno.h>

#include "keyloom_internal.h"

/* Channels of one work list write only their own slots, so running them in list order on the
 * calling thread gives the same result as any other order; one thread is all there is. */

int kl_parallel_init(keyloom_decoder *decoder, size_t threads)
{
    if (threads > 1) {
        errno = ENOTSUP;
        return 0;
    }
    decoder->thread_count = 1;
    return 1;
}

void kl_parallel_delete(keyloom_decoder *decoder)
{
    (void)decoder;
}

/* The fixed places of the slot's signal and search state, which lead to the rest. */
static void prefetch_fixed(const keyloom_slot *slot)
{
    kl_signal_prefetch_fixed(slot);
    kl_wfst_prefetch_fixed(slot);
}

/* While a channel runs, the fixed places of the channel two ahead are fetched and what they lead
 * to in the next one; what the next one's old beam leads to is fetched just before it runs. */
void kl_parallel_run(keyloom_decoder *decoder, uint64_t n)
{
    for (uint64_t i = 0; i < 2 && i < n; i++)
        prefetch_fixed(decoder->work[i]);
    if (n > 0)
        kl_wfst_prefetch_beam(decoder->work[0]);
    for (uint64_t i = 0; i < n; i++) {
        if (i + 2 < n)
            prefetch_fixed(decoder->work[i + 2]);
        if (i + 1 < n)
            kl_channel_prefetch(decoder, decoder->work[i + 1]);
        kl_wfst_prefetch_durations(decoder->work[i]);
        kl_channel_replay(decoder, decoder->work[i]);
    }
}
