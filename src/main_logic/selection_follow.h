// The selected signal after a new channel list: decoders split and rejoin signals, so the
// selection follows the signal rather than the decoder channel id.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "main_logic/radio_frame.h"
#include "receiver_records/channel.h"

namespace kestrune {

// The window's selection, by reference.
struct SelectionTrack {
  std::optional<Channel>& selected;  // set
  bool& live;
  std::uint64_t selectionGeneration;  // the receiver generation the selection was made in
  long long selectionRf;              // 0 = none
  Channel& transcript;                // the finished segments
};

struct FollowContext {
  std::uint64_t generation = 0;  // the receiver's
  RadioFrame frame;
};

// Moves the selection along with its signal in `channels`, keeping the old channel's text as a
// finished segment when another channel took over; ends it when the signal is gone or ambiguous.
// True when `live` changed.
bool followSelection(const std::vector<Channel>& channels, const FollowContext& context,
                     SelectionTrack& selection);

// Whether a channel is decoding a signal now (plain or locked).
bool decodingState(keyloom_state state);

// Channels this close (Hz) to a position carry the signal that was there.
inline constexpr long long nearbySignalHz = 50;

}  // namespace kestrune
