// Turns one decoder channel's characters into the text fields of its Channel record: the running
// text, where callsign words stand in it, the calls seen with their counts and CQ/DE marks, the
// last QRL query, whether a report was heard, and the two label captions.
#pragma once

#include <cstdint>

#include "keyloom.h"
#include "receiver_records/channel.h"

namespace kestrune {

// Appends to `channel`'s text fields from `count` characters, oldest first. The characters after
// the last one followed by a blank form an unfinished word: shown, but not yet judged. So does the
// word ending at the last committed character while `channel.state` says the channel is still
// decoding, unless silence closed it: set the state first. A word that a gap in reception cut
// (KL_SOURCE_GAP) is shown and judged as nothing: no span, no call, and it ends any CQ or DE
// context. Throws only when memory runs out.
void decodeChannelText(Channel& channel, const keyloom_character* characters, std::uint64_t count);

}  // namespace kestrune
