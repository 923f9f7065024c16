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

/* The signal state of the channels two and one places ahead is fetched while this channel's
 * search runs. */
void kl_parallel_run(keyloom_decoder *decoder, uint64_t n)
{
    if (n > 1)
        kl_signal_prefetch_fixed(decoder->work[1]);
    for (uint64_t i = 0; i < n; i++) {
        if (i + 2 < n)
            kl_signal_prefetch_fixed(decoder->work[i + 2]);
        if (i + 1 < n)
            kl_channel_prefetch(decoder, decoder->work[i + 1]);
        kl_channel_replay(decoder, decoder->work[i]);
    }
}
