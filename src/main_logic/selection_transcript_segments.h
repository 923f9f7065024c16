// Joining the text of successive decoder channels into one transcript, a line per channel.
#pragma once

#include <cstddef>
#include <string>

#include "receiver_records/channel.h"

namespace kestrune {

// Appends the text of `segment` from index `from` (at most its length) to `transcript` on a line
// of its own, with the callsign spans that start in that part, moved to their new place; a
// non-empty accepted call of the segment replaces the transcript's. Nothing when nothing is left.
void appendTranscriptSegment(Channel& transcript, const Channel& segment, std::size_t from);

std::size_t commonPrefixLength(const std::wstring& a, const std::wstring& b);

}  // namespace kestrune
