/*
 * A channel's character lists. Both lists change only by merging a newer version of their tail,
 * so re-sending a stretch of text that is already there copies nothing.
 */
#include <string.h>

#include "keyloom_internal.h"

/* Records dropped from the front at a time when a list runs full, so a busy channel does not
 * move its whole list for every new character. */
static const uint64_t drop_step = 125;

/* All six fields; a NaN confidence never equals anything. */
static int same_character(const keyloom_character *a, const keyloom_character *b)
{
    return a->ch == b->ch && a->tag == b->tag && (uint64_t)a->position == (uint64_t)b->position &&
           a->source == b->source && a->confidence == b->confidence && a->spaces == b->spaces;
}

void kl_message_merge(keyloom_char_list *list, const keyloom_character *records, uint64_t n)
{
    if (n == 0)
        return;
    if (list->count == 0) {
        uint64_t kept = n <= KL_CHAR_LIST_CAPACITY ? n : KL_CHAR_LIST_CAPACITY;
        memcpy(list->records, records + (n - kept), kept * sizeof *records);
        list->count = kept;
        return;
    }

    uint64_t first = (uint64_t)records[0].position;
    uint64_t start = list->count;
    while (start > 0 && (uint64_t)list->records[start - 1].position >= first)
        --start;
    uint64_t overlap = list->count - start;

    uint64_t compared = overlap < n ? overlap : n;
    uint64_t equal = 0;
    while (equal < compared && same_character(&list->records[start + equal], &records[equal]))
        ++equal;

    list->count = start + equal;
    const keyloom_character *rest = records + equal;
    uint64_t remaining = n - equal;

    while (list->count + remaining > KL_CHAR_LIST_CAPACITY && list->count > 0) {
        uint64_t dropped = list->count < drop_step ? list->count : drop_step;
        memmove(list->records, list->records + dropped, (list->count - dropped) * sizeof *records);
        list->count -= dropped;
    }
    if (remaining > KL_CHAR_LIST_CAPACITY) {
        rest += remaining - KL_CHAR_LIST_CAPACITY;
        remaining = KL_CHAR_LIST_CAPACITY;
    }
    memcpy(list->records + list->count, rest, remaining * sizeof *records);
    list->count += remaining;
}
