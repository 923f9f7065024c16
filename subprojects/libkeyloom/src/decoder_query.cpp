/* What a caller asks of a decoder: its channels, their characters and text, and the selection,
 * which a pin fixes. */
#include <errno.h>
#include <math.h>
#include <stdint.h>

#include "keyloom.h"
#include "keyloom_internal.h"

/* A pin this close to an active channel selects it instead of starting a new one. */
static const int32_t pin_capture_bins = 2;
/* The SNR of a channel without key-down frames yet, dB. */
static const float snr_floor_db = -10.0f;

// Starts from the paused state, locked or not, and moves one enum value up when the channel is
// decoding and entered that state within kl_recent_activity_frames, so each active state must sit
// right after its paused counterpart in keyloom_state.
static keyloom_state slot_state(const keyloom_decoder *decoder, const keyloom_slot *slot)
{
    keyloom_state state = slot->locked ? KL_STATE_LOCKED_PAUSED : KL_STATE_PAUSED;
    if (slot->state == KL_SLOT_DECODING &&
        slot->frames_in_state < kl_frames(decoder, kl_recent_activity_frames))
        state += 1;
    return state;
}

/* What kl_get_characters returns: the display list while it is in use, else the committed one. */
static const keyloom_char_list *shown_list(const keyloom_slot *slot)
{
    return slot->display.count != 0 ? &slot->display : &slot->committed;
}

static float slot_frequency(const keyloom_decoder *decoder, const keyloom_slot *slot)
{
    // Maps the bin back to hertz; with bin 40, bin_hz 10 and first_bin_hz 0 it gives 400 Hz, which
    // kl_pin_frequency rounds back to bin 40.
    return (float)slot->bin * decoder->geometry.bin_hz + decoder->geometry.first_bin_hz;
}

static float slot_snr(const keyloom_slot *slot)
{
    // Clamping snr_mean at 1 keeps the logarithm non-negative, so the result never drops below
    // snr_floor_db; a mean of 100 gives 20 - 10 = 10 dB.
    const float power = slot->snr_mean > 1.0f ? slot->snr_mean : 1.0f;
    return 10.0f * log10f(power) + snr_floor_db;
}

keyloom_state kl_get_state(const keyloom_decoder *decoder)
{
    // A null decoder and a decoder with nothing selected both report KL_STATE_ACQUIRING.
    if (!decoder || !decoder->selected)
        return KL_STATE_ACQUIRING;
    return slot_state(decoder, decoder->selected);
}

size_t kl_get_channel_count(const keyloom_decoder *decoder)
{
    return decoder ? (size_t)decoder->active_count : 0;
}

int kl_get_channel(const keyloom_decoder *decoder, size_t index, keyloom_channel *out)
{
    if (!decoder || !out || index >= decoder->active_count) {
        errno = EINVAL;
        return 0;
    }
    const keyloom_slot *slot = decoder->active[index];
    out->id = slot->id;
    out->state = slot_state(decoder, slot);
    out->frequency_hz = slot_frequency(decoder, slot);
    out->snr_db = slot_snr(slot);
    out->wpm = (float)kl_speed(&slot->stats);
    out->probability = slot->probability;
    out->quality = slot->quality;
    out->character_count = shown_list(slot)->count;
    return 1;
}

int kl_pin_frequency(keyloom_decoder *decoder, float hz)
{
    // Negative frequencies are accepted only by an IQ decoder.
    if (!decoder || !isfinite(hz) || (hz < 0.0f && !decoder->is_iq) || decoder->flushed) {
        errno = EINVAL;
        return 0;
    }
    /* Rounded and limited as a float, so that a far-off frequency cannot overflow the bin. */
    float position = nearbyintf((hz - decoder->geometry.first_bin_hz) / decoder->geometry.bin_hz);
    // Pins stay kl_edge_bins away from both ends of the spectrum; with 512 bins and an edge of 4,
    // the bin lies in 4..507.
    const float lowest = (float)kl_edge_bins;
    const float highest = (float)(decoder->bins - 1 - kl_edge_bins);
    position = position < lowest ? lowest : (position > highest ? highest : position);
    const int32_t bin = (int32_t)position;

    keyloom_slot *chosen = NULL;
    // Starting one past pin_capture_bins means only channels within 2 bins can be captured; the
    // strict comparison keeps the first of equally near channels in active order.
    int32_t best_distance = pin_capture_bins + 1;
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        keyloom_slot *slot = decoder->active[i];
        const int32_t distance = slot->bin > bin ? slot->bin - bin : bin - slot->bin;
        if (distance < best_distance) {
            best_distance = distance;
            chosen = slot;
        }
    }
    if (!chosen) {
        // A failed kl_channel_new returns before any lock changes, so the previous selection and
        // its lock stay as they were.
        chosen = kl_channel_new(decoder, bin);
        if (!chosen) {
            errno = ENOSPC;
            return 0;
        }
    }
    // Unlocking the old selection first leaves at most one channel locked by pinning; pinning the
    // selected channel again just relocks it.
    if (decoder->selected)
        decoder->selected->locked = 0;
    chosen->locked = 1;
    decoder->selected = chosen;
    return 1;
}

int kl_unpin_frequency(keyloom_decoder *decoder)
{
    if (!decoder || decoder->flushed) {
        errno = EINVAL;
        return 0;
    }
    // The selection itself stays; only its lock is released, so automatic selection may move away
    // from it later.
    if (decoder->selected)
        decoder->selected->locked = 0;
    return 1;
}

int kl_set_frequency(keyloom_decoder *decoder, float hz)
{
    // Exactly 0 Hz means unpin, so a pin at 0 Hz cannot be set through this call.
    return hz == 0.0f ? kl_unpin_frequency(decoder) : kl_pin_frequency(decoder, hz);
}

float kl_get_frequency(const keyloom_decoder *decoder)
{
    // -1 marks that no channel is selected, as in kl_get_snr and kl_get_wpm.
    if (!decoder || !decoder->selected)
        return -1.0f;
    return slot_frequency(decoder, decoder->selected);
}

float kl_get_snr(const keyloom_decoder *decoder)
{
    if (!decoder || !decoder->selected)
        return -1.0f;
    return slot_snr(decoder->selected);
}

float kl_get_wpm(const keyloom_decoder *decoder)
{
    if (!decoder || !decoder->selected)
        return -1.0f;
    return (float)kl_speed(&decoder->selected->stats);
}

/* The channel a character query names: id 0 is the selection (null when nothing is selected,
 * with *found 1); ENOENT for an id not among the active channels. */
static int find_channel(const keyloom_decoder *decoder, uint64_t id, const keyloom_slot **found)
{
    if (id == 0) {
        *found = decoder->selected;
        return 1;
    }
    for (uint64_t i = 0; i < decoder->active_count; i++) {
        if (decoder->active[i]->id == id) {
            *found = decoder->active[i];
            return 1;
        }
    }
    errno = ENOENT;
    return 0;
}

int kl_get_characters(const keyloom_decoder *decoder, uint64_t id, const keyloom_character **out,
                      size_t *count)
{
    if (!decoder || !out || !count) {
        errno = EINVAL;
        return 0;
    }
    const keyloom_slot *slot;
    if (!find_channel(decoder, id, &slot))
        return 0;
    // No selection is not an error: the caller gets an empty list.
    if (!slot) {
        *out = NULL;
        *count = 0;
        return 1;
    }
    const keyloom_char_list *list = shown_list(slot);
    *out = list->records;
    *count = (size_t)list->count;
    return 1;
}

int kl_get_text(const keyloom_decoder *decoder, uint64_t id, char *dst, size_t capacity,
                size_t *needed)
{
    // needed is always required; a null dst with capacity 0 asks only for the size.
    if (!needed || (!dst && capacity > 0) || !decoder) {
        errno = EINVAL;
        return 0;
    }
    const keyloom_slot *slot;
    if (!find_channel(decoder, id, &slot))
        return 0;
    const keyloom_character *records = NULL;
    size_t count = 0;
    if (slot) {
        const keyloom_char_list *list = shown_list(slot);
        records = list->records;
        count = (size_t)list->count;
    }
    // One byte for the terminator, then one per character plus its trailing spaces; 'C' with 0
    // spaces and 'Q' with 1 need 1 + 1 + 2 = 4 bytes for "CQ ".
    size_t size = 1;
    for (size_t i = 0; i < count; i++)
        size += 1 + (size_t)(records[i].spaces > 0 ? records[i].spaces : 0);
    *needed = size;
    if (!dst && capacity == 0)
        return 1;
    // needed is already set when the buffer is too small, so the caller can retry with that size;
    // nothing is written to dst.
    if (capacity < size) {
        errno = ENOSPC;
        return 0;
    }
    char *at = dst;
    for (size_t i = 0; i < count; i++) {
        *at++ = (char)records[i].ch;
        // A negative space count writes nothing, matching how the size loop counted it as zero.
        for (int32_t s = 0; s < records[i].spaces; s++)
            *at++ = ' ';
    }
    *at = '\0';
    return 1;
}

uint64_t kl_get_frame_count(const keyloom_decoder *decoder)
{
    return decoder ? decoder->frame_count : 0;
}
