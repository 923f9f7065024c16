#include <string.h>

#include "keyloom_internal.h"

/* Frame bookkeeping only: frame numbers, the power history and its idle flags. Peak detection,
 * channel tracking and the automatic selection build on these rows. */

static size_t history_row(const keyloom_decoder *decoder, uint64_t frame)
{
    return (size_t)(frame % (uint64_t)decoder->history_frames);
}

void kl_band_frame(keyloom_decoder *decoder, const float *row)
{
    const size_t bins = (size_t)decoder->bins;
    decoder->frame_count += 1;
    const size_t r = history_row(decoder, decoder->frame_count);
    decoder->idle_flags[r] = 0;
    memcpy(decoder->power_history + r * bins, row, bins * sizeof(float));
    decoder->band_clear = 0;
}

void kl_band_silence(keyloom_decoder *decoder)
{
    decoder->frame_count += 1;
    decoder->idle_flags[history_row(decoder, decoder->frame_count)] = 1;
}

void kl_band_idle(keyloom_decoder *decoder, uint64_t frames)
{
    const uint64_t history_frames = (uint64_t)decoder->history_frames;
    const uint64_t marked = frames < history_frames ? frames : history_frames;
    size_t r = history_row(decoder, decoder->frame_count + 1);
    for (uint64_t i = 0; i < marked; i++) {
        decoder->idle_flags[r] = 1;
        r = r + 1 == history_frames ? 0 : r + 1;
    }
    decoder->frame_count += frames;
}

void kl_band_select(keyloom_decoder *decoder)
{
    /* Only a pin selects a channel until channels are tracked. */
    (void)decoder;
}

keyloom_slot *kl_channel_new(keyloom_decoder *decoder, int32_t bin)
{
    keyloom_slot *slot = NULL;
    for (uint64_t i = 0; i < decoder->config.max_channels && !slot; i++) {
        if (!decoder->slots[i].in_use)
            slot = &decoder->slots[i];
    }
    if (!slot)
        return NULL;
    const uint64_t f = decoder->frame_count;
    const uint64_t history_frames = (uint64_t)decoder->history_frames;
    decoder->next_id += 1;
    slot->id = decoder->next_id;
    slot->in_use = 1;
    slot->bin = bin;
    slot->state = KL_SLOT_NEW;
    slot->frames_in_state = 0;
    slot->last_signal_flag = 0;
    slot->locked = 0;
    slot->committed_flag = 0;
    slot->created_frame = f;
    slot->next_frame = f + 1 > history_frames ? f + 1 - history_frames : 1;
    slot->last_emit_frame = 0;
    slot->bin_offset = 0.0f;
    slot->noise = 0.0f;
    slot->level = 0.0f;
    slot->quality = 0.0f;
    slot->probability = 0.0f;
    slot->snr_mean = 0.0f;
    slot->strength = 0.0f;
    slot->snr_count = 0;
    slot->signal_flag = 0;
    slot->quiet_frames = 0;
    slot->idle_frames = 0;
    slot->committed.count = 0;
    slot->display.count = 0;
    decoder->active[decoder->active_count++] = slot;
    return slot;
}
