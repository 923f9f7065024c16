// The selected signal after a new channel list: decoders split and rejoin signals, so the
// selection follows the signal rather than the decoder channel id.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app_info/radio_frame.h"
#include "main_logic/selection_state.h"
#include "receiver_records/channel.h"

namespace kestrune {

struct FollowContext {
  std::uint64_t generation = 0;  // the receiver's
  RadioFrame frame;
};

// Where the selected signal is in the new list.
struct SelectionFollow {
  const Channel* followed = nullptr;  // in the list; null when it is gone or ambiguous
  bool takenOver = false;             // another channel than the selected one carries it now

  // Moves the selection along with its signal, keeping the old channel's text as a finished
  // segment when another channel took over, or ends it. True when `live` changed.
  bool applyTo(std::optional<Channel>& selected, bool& live, Channel& transcript) const;
};

// `selection` has a selected channel.
SelectionFollow followSelection(const std::vector<Channel>& channels, const FollowContext& context,
                                const SelectionState& selection);

// Whether a channel is decoding a signal now (plain or locked).
bool decodingState(keyloom_state state);

// Channels this close (Hz) to a position carry the signal that was there.
inline constexpr long long nearbySignalHz = 50;

}  // namespace kestrune
