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

void kl_parallel_run(keyloom_decoder *decoder, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++)
        kl_channel_replay(decoder, decoder->work[i]);
}
