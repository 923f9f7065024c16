/*
 * A channel's search through its life. While the timing model still acquires the keying speed,
 * the search runs in acquisition mode and keeps every frame; once the model has learnt the speed
 * the search starts again and replays the kept frames with it, so the first characters are
 * decoded at the right speed. At the end of the input the flush closes what is still open.
 */
#include <stdint.h>
#include <string.h>

#include "keyloom_internal.h"

/* Quiet frames at which a channel's acquisition may end (the timing model's release). */
static const double release_nominal_frames = 75.0;
/* Marks that a channel must have shown before the search settles its elements for a release:
 * one more than the timing model counts. */
static const int32_t marks_for_release = 4;
static void empty_ring(keyloom_search *search)
{
    search->ring_start = 0;
    search->ring_index = 0;
    search->ring_count = 0;
}

static void keep_frame(keyloom_search *search, float p, uint64_t frame, uint32_t low_level)
{
    uint32_t at;
    if (search->ring_count == 0) {
        at = search->ring_index;
        search->ring_start = frame;
        search->ring_count = 1;
    } else if (frame == search->ring_start + search->ring_count) {
        if (search->ring_count == KL_WFST_RING) {
            search->ring_start += 1;
            search->ring_index = (search->ring_index + 1) & (KL_WFST_RING - 1);
        } else {
            search->ring_count += 1;
        }
        at = (search->ring_index + search->ring_count - 1) & (KL_WFST_RING - 1);
    } else {
        /* A gap in numbering: the frames before it cannot be replayed in sequence. */
        at = 0;
        search->ring_index = 0;
        search->ring_start = frame;
        search->ring_count = 1;
    }
    search->ring_p[at] = p;
    search->ring_low[at] = low_level != 0;
}

/* Begins a search of every kept frame again from a fresh start; kl_wfst_replay_run does it,
 * oldest first. */
static void begin_replay(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    search->replaying = 1;
    search->replay_done = 0;
    kl_wfst_reset_search_state(search);
    kl_wfst_durations(decoder, slot);
}

int kl_wfst_replay_waiting(const keyloom_slot *slot)
{
    return slot->search.replaying;
}

void kl_wfst_replay_run(keyloom_decoder *decoder, keyloom_slot *slot, uint64_t steps)
{
    keyloom_search *search = &slot->search;
    if (!search->replaying)
        return;
    for (; steps > 0 && search->replay_done < search->ring_count; steps--) {
        uint32_t k = search->replay_done;
        uint32_t at = (search->ring_index + k) & (KL_WFST_RING - 1);
        kl_wfst_step(decoder, slot, search->ring_p[at], search->ring_start + k,
                     search->ring_low[at]);
        decoder->channel_work += 1;
        search->replay_done = k + 1;
    }
    if (search->replay_done < search->ring_count)
        return;
    search->replaying = 0;
    /* Out of acquisition the kept frames have served their purpose. */
    if (!search->acquisition_mode)
        empty_ring(search);
}

/* The kept frames' replay with the learnt speed is begun here and run by the caller, which may
 * spread it over later input: it is the largest single piece of a channel's work. */
static void leave_acquisition(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    search->replay_count += 1;
    search->acquisition_mode = 0;
    begin_replay(decoder, slot);
}

/* Once into a quiet stretch: when the channel has shown enough marks, the best hypothesis'
 * elements are settled so that the timing model can decide on its release. */
static void settle_for_release(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    const keyloom_hypothesis *best = &beams->hypotheses[0];
    int32_t marks = slot->stats.marks_seen;
    if (marks < marks_for_release) {
        for (uint16_t id = best->element_chain; id && marks < marks_for_release;
             id = search->store.links[id].parent)
            if (search->store.events[id].length > 0)
                marks++;
    }
    if (marks < marks_for_release)
        return;
    beams->count = 1;
    kl_wfst_check_convergence(decoder, slot);
    kl_stats_release(decoder, slot);
}

void kl_wfst_init(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    empty_ring(search);
    search->replay_count = 0;
    search->acquisition_mode = slot->stats.acquiring != 0;
    search->replaying = 0;
    search->replay_done = 0;
    search->release_frames = kl_frames(decoder, release_nominal_frames);
    kl_wfst_lattice_clear(&search->lattice);
    memset(&search->space_memo, 0, sizeof search->space_memo);
    kl_wfst_step_init(decoder, &search->beams);
    search->durations.valid = 0;
    slot->last_emit_frame = 0;
    kl_wfst_reset_search_state(search);
    kl_wfst_root_durations(decoder, slot);
    kl_wfst_durations(decoder, slot);
}

/* What the frame's convergence check and preview read of the slot lies far apart and is cold by
 * the time the channel's next frame comes round: fetched before the beam search, it arrives
 * meanwhile. Inlined by force, as the compiler drops a call that changes nothing it can see. */
static inline __attribute__((always_inline)) void prefetch_checks(const keyloom_slot *slot)
{
    const keyloom_search *search = &slot->search;
    const keyloom_stats *stats = &slot->stats;
    __builtin_prefetch(&search->lattice.element_witness, 1);
    __builtin_prefetch(&search->lattice.lattice_idle, 1);
    __builtin_prefetch(&search->lattice.preview.committed_count, 1);
    __builtin_prefetch(&search->lattice.preview.head, 1);
    __builtin_prefetch(&search->store.collections);
    /* The timing model's figures that the space memo is checked against. */
    __builtin_prefetch(&stats->mu[KL_KIND_ELEMENT_GAP]);
    __builtin_prefetch(&stats->mu[KL_KIND_WORD_GAP]);
    __builtin_prefetch(&stats->var[KL_KIND_CHAR_GAP]);
    __builtin_prefetch(&stats->var[KL_KIND_WORD_GAP]);
    __builtin_prefetch(&stats->cov[2][2]);
    __builtin_prefetch(&stats->cov[3][3]);
    __builtin_prefetch(&stats->cov[4][4]);
    __builtin_prefetch(&search->space_memo.model);
    __builtin_prefetch(&search->space_memo.emptied);
    __builtin_prefetch(&slot->word.emits);
    __builtin_prefetch(&slot->committed.count);
    __builtin_prefetch(&slot->display.count);
}

/* What a channel's search step reads first lies far apart and has gone cold while the other
 * channels ran; it is fetched in stages a channel apart, each reading only lines the stage before
 * brought in. */
void kl_wfst_prefetch_fixed(const keyloom_slot *slot)
{
    const keyloom_search *search = &slot->search;
    const keyloom_wfst_beams *beams = &search->beams;
    __builtin_prefetch(&beams->count, 1);
    __builtin_prefetch(&beams->key_epoch, 1);
    __builtin_prefetch(&beams->hint_count);
    __builtin_prefetch(&beams->hinted_events[0]);
    __builtin_prefetch(&beams->hinted_slots[0]);
    __builtin_prefetch(&beams->distinct_mode, 1);
    __builtin_prefetch(&search->durations.short_dash_ages);
    __builtin_prefetch(&search->durations.idle_threshold);
    __builtin_prefetch(&search->store.free_count, 1);
    __builtin_prefetch(&search->acquisition_mode);
}

/* Only the best few hypotheses and their duration entries: their misses stall the expansion
 * before the out-of-order window reaches the later ones, whose misses overlap with work anyway and
 * whose lines the hardware streams in; fetching all of them cost more than it saved. */
static uint32_t leading_hypotheses(const keyloom_wfst_beams *beams)
{
    static const uint32_t fetched = 8;
    return beams->count < fetched ? beams->count : fetched;
}

void kl_wfst_prefetch_beam(const keyloom_slot *slot)
{
    const keyloom_wfst_beams *beams = &slot->search.beams;
    const char *first = (const char *)&beams->hypotheses[0];
    const char *last = (const char *)&beams->hypotheses[leading_hypotheses(beams)] - 1;
    for (const char *line = first; line <= last; line += KL_CACHE_LINE)
        __builtin_prefetch(line, 1);
    __builtin_prefetch(last, 1);
}

void kl_wfst_prefetch_durations(const keyloom_slot *slot)
{
    const keyloom_wfst_beams *beams = &slot->search.beams;
    const keyloom_wfst_durations *d = &slot->search.durations;
    const uint32_t n = leading_hypotheses(beams);
    for (uint32_t i = 0; i < n; i++) {
        const keyloom_hypothesis *h = &beams->hypotheses[i];
        const uint32_t kind = kl_wfst_lanes[h->node].duration_row;
        __builtin_prefetch(&d->steps[kl_wfst_duration_index(kind, h->age)]);
    }
}

void kl_wfst_advance(keyloom_decoder *decoder, keyloom_slot *slot, float p, uint64_t frame,
                     uint32_t low_level)
{
    keyloom_search *search = &slot->search;
    if (search->beams.flushed || frame <= search->beams.last_frame)
        return;

    if (search->acquisition_mode) {
        if (!slot->stats.acquiring) {
            /* The frame is searched when it is handed over again, after the replay. */
            leave_acquisition(decoder, slot);
            return;
        }
        keep_frame(search, p, frame, low_level);
    }

    prefetch_checks(slot);
    kl_wfst_step(decoder, slot, p, frame, low_level);
    if (!search->acquisition_mode)
        return;

    if (slot->quiet_frames == search->release_frames)
        settle_for_release(decoder, slot);
    if (!slot->stats.acquiring) {
        leave_acquisition(decoder, slot);
    } else if (slot->stats.quick_locked && search->replay_count == 0) {
        /* The model snapped to a speed: search the kept frames again with it, still acquiring. */
        search->replay_count = 1;
        begin_replay(decoder, slot);
        kl_wfst_replay_run(decoder, slot, UINT64_MAX);
    }
}

/* The end of the input ends the hypothesis' open element and character. */
static void close_hypothesis(keyloom_decoder *decoder, keyloom_slot *slot, keyloom_hypothesis *h)
{
    keyloom_search *search = &slot->search;
    const keyloom_wfst_node *node = &kl_wfst_nodes[h->node];
    uint64_t last = search->beams.last_frame;

    if (h->node != 0) {
        kl_wfst_prepare_duration(decoder, slot, node->kind, h->age);
        h->char_score += search->durations.steps[kl_wfst_duration_index(node->kind, h->age)].leave;
    }

    if (h->boundary_frame && h->boundary_frame <= last) {
        keyloom_event element;
        memset(&element, 0, sizeof element);
        int32_t length = kl_wfst_capped_length(last + 1 - h->boundary_frame);
        element.start_frame = h->boundary_frame;
        element.end_frame = last;
        element.length = node->tone == KL_WFST_TONE_DOWN ? length : -length;
        element.doubtful = h->element_doubtful;
        h->element_chain = kl_wfst_intern(&search->store, h->element_chain, &element, 0);
    }

    if (h->last_mark_frame) {
        keyloom_event character;
        kl_wfst_final_character(h, last, &character);
        h->symbol_chain = kl_wfst_intern(&search->store, h->symbol_chain, &character, 0);
        h->char_score = 0.0f;
    }
}

void kl_wfst_flush(keyloom_decoder *decoder, keyloom_slot *slot)
{
    keyloom_search *search = &slot->search;
    keyloom_wfst_beams *beams = &search->beams;
    if (beams->flushed)
        return;

    kl_wfst_replay_run(decoder, slot, UINT64_MAX);
    slot->display.count = 0;
    kl_stats_release(decoder, slot);
    if (search->acquisition_mode) {
        leave_acquisition(decoder, slot);
        kl_wfst_replay_run(decoder, slot, UINT64_MAX);
    }
    kl_wfst_reserve(decoder, slot);
    if (slot->stats.changed)
        kl_wfst_durations(decoder, slot);

    for (uint32_t i = 0; i < beams->count; i++)
        close_hypothesis(decoder, slot, &beams->hypotheses[i]);

    kl_wfst_check_convergence(decoder, slot);
    kl_wfst_lattice_update(decoder, slot, KL_LATTICE_FINAL);
    kl_wfst_check_convergence(decoder, slot);
    kl_stats_release(decoder, slot);
    kl_word_emit(decoder, slot, 1);
    beams->flushed = 1;
}
