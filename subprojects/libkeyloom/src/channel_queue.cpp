/*
 * Frames of a channel that wait behind its acquisition replay.
 *
 * When a channel's timing model releases, its search replays every kept frame, hundreds of
 * search steps at once, and several channels often release in the same band frame. So the
 * replay only begins in the frame that releases; it and the channel's later frames are worked
 * off at the end of each input call, within what is left of a budget of channel work per call.
 * Meanwhile each later frame of the channel waits as a tail: the signal stage has measured it
 * as usual, and the tail holds every measure of it that later frames change, while the rest of
 * what the tail reads (the timing model, search, word stage, character lists and counters of
 * the state machine) belongs to this channel's tails alone, which run in frame order. So the
 * channel emits exactly what it would have emitted at once, only later, and other channels go
 * on at their own pace. A tail's release of the timing model never fires while tails wait:
 * they wait only behind a replay, which follows the release, and a release is final.
 * The band reads a channel with waiting tails only where the answer cannot depend on them, and
 * otherwise works them off first (band.cpp).
 */
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

static keyloom_frame_tail *tail_at(keyloom_slot *slot, uint32_t k)
{
    return &slot->tails[(slot->tail_first + k) % KL_TAIL_QUEUE];
}

static void add_waiting(keyloom_decoder *decoder, keyloom_slot *slot)
{
    decoder->waiting[decoder->waiting_count++] = slot;
}

static void remove_waiting(keyloom_decoder *decoder, keyloom_slot *slot)
{
    uint64_t i = 0;
    while (decoder->waiting[i] != slot)
        i++;
    memmove(decoder->waiting + i, decoder->waiting + i + 1,
            (size_t)(decoder->waiting_count - i - 1) * sizeof(keyloom_slot *));
    decoder->waiting_count -= 1;
}

/* A tail that waits runs its state-machine step now when nothing the search does can change
 * it and no earlier step waits, so that the band sees the state it would have seen. */
static void queue_tail(keyloom_decoder *decoder, keyloom_slot *slot, keyloom_frame_tail *tail)
{
    if (slot->deferred_states == 0 && kl_signal_state_independent(slot, tail)) {
        kl_signal_state_step(decoder, slot, tail);
        tail->state_done = 1;
    } else {
        slot->deferred_states += 1;
    }
}

int kl_channel_waiting(const keyloom_slot *slot)
{
    return slot->tail_count != 0;
}

void kl_channel_frame(keyloom_decoder *decoder, keyloom_slot *slot, const keyloom_frame_tail *frame)
{
    if (slot->tail_count == KL_TAIL_QUEUE)
        kl_channel_settle(decoder, slot);
    keyloom_frame_tail *tail = tail_at(slot, slot->tail_count);
    *tail = *frame;
    tail->band_start = slot->committed_reset != 0;
    slot->committed_reset = 0;
    if (slot->tail_count != 0) {
        slot->tail_count += 1;
        queue_tail(decoder, slot, tail);
        return;
    }
    tail->searched = 1;
    decoder->channel_work += KL_TAIL_WORK;
    kl_signal_decide(decoder, slot, tail);
    if (!kl_wfst_replay_waiting(slot)) {
        kl_signal_close(decoder, slot, tail);
        return;
    }
    slot->tail_count = 1;
    add_waiting(decoder, slot);
    queue_tail(decoder, slot, tail);
}

/* Works off the slot's waiting tails, oldest first, until they are done or budget channel work
 * has been spent. */
static void work_off(keyloom_decoder *decoder, keyloom_slot *slot, uint64_t budget)
{
    const uint64_t start = decoder->channel_work;
    while (slot->tail_count != 0 && decoder->channel_work - start < budget) {
        keyloom_frame_tail *tail = tail_at(slot, 0);
        if (kl_wfst_replay_waiting(slot)) {
            kl_wfst_replay_run(decoder, slot, budget - (decoder->channel_work - start));
            continue;
        }
        if (tail->searched) {
            /* The frame whose hand-over began the replay is handed over again. */
            kl_segment_step(decoder, slot, tail->low_level, tail->p, tail->check);
        } else {
            tail->searched = 1;
            decoder->channel_work += KL_TAIL_WORK;
            kl_signal_decide(decoder, slot, tail);
            if (kl_wfst_replay_waiting(slot))
                continue;
        }
        kl_signal_close(decoder, slot, tail);
        if (!tail->state_done)
            slot->deferred_states -= 1;
        slot->tail_first = (slot->tail_first + 1) % KL_TAIL_QUEUE;
        slot->tail_count -= 1;
    }
    if (slot->tail_count == 0)
        remove_waiting(decoder, slot);
}

void kl_channel_settle(keyloom_decoder *decoder, keyloom_slot *slot)
{
    if (slot->tail_count != 0)
        work_off(decoder, slot, UINT64_MAX);
}

void kl_channels_settle(keyloom_decoder *decoder)
{
    while (decoder->waiting_count != 0)
        work_off(decoder, decoder->waiting[0], UINT64_MAX);
}

void kl_channels_call_begin(keyloom_decoder *decoder)
{
    decoder->call_work = decoder->channel_work;
    decoder->call_frame = decoder->frame_count;
}

void kl_channels_catch_up(keyloom_decoder *decoder)
{
    const uint64_t spent = decoder->channel_work - decoder->call_work;
    const uint64_t limit = decoder->call_work_limit;
    const uint64_t left = spent < limit ? limit - spent : 0;
    const uint64_t least = (decoder->frame_count - decoder->call_frame) * decoder->frame_queue_work;
    uint64_t budget = left > least ? left : least;
    while (decoder->waiting_count != 0 && budget != 0) {
        const uint64_t before = decoder->channel_work;
        work_off(decoder, decoder->waiting[0], budget);
        const uint64_t used = decoder->channel_work - before;
        budget = used < budget ? budget - used : 0;
    }
}
