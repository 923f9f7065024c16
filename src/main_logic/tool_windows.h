// The Callsigns window's rules over the presence rows: their order, the frequency column's text,
// and which signal an activated row still leads to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main_logic/window_records.h"
#include "receiver_records/channel.h"

namespace kestrune {

// Sorts in place by radio frequency (rows without one first), then offset, then callsign by
// UTF-16 code units (a shorter prefix first).
void sortPresence(std::vector<CallsignPresence>& rows);

// The radio frequency in Hz when there is one, else the offset.
std::wstring presenceFrequencyText(const CallsignPresence& row);

// The channel an activated row opens: the row with `sequence`, heard in the receiver's current
// `generation` on a channel that `channels` still holds. Empty otherwise.
std::optional<std::uint64_t> activatedChannel(const std::vector<CallsignPresence>& rows,
                                              std::uint64_t sequence, std::uint64_t generation,
                                              const std::vector<Channel>& channels);

}  // namespace kestrune
