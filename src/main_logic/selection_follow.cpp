#include "main_logic/selection_follow.h"

#include <cstdlib>

#include "main_logic/selection_transcript_segments.h"

namespace kestrune {
namespace {

// The decoding channels near `position`: the only one, or none when there are none or several.
const Channel* singleDecodingNear(const std::vector<Channel>& channels, long long position) {
  const Channel* found = nullptr;
  for (const Channel& channel : channels) {
    if (!decodingState(channel.state) || std::llabs(channel.frequency - position) > nearbySignalHz)
      continue;
    if (found) return nullptr;
    found = &channel;
  }
  return found;
}

const Channel* followedChannel(const std::vector<Channel>& channels, const FollowContext& context,
                               SelectionTrack& selection) {
  if (selection.selectionGeneration != context.generation) return nullptr;
  const Channel& selected = *selection.selected;
  if (selection.live) {
    for (const Channel& channel : channels)
      if (channel.id == selected.id) return &channel;
  }
  RadioHz position = selected.frequency;
  if (selection.selectionRf != 0) {
    const std::optional<RadioHz> offset = context.frame.offset(selection.selectionRf);
    if (!offset) return nullptr;
    position = *offset;
  }
  const Channel* found = singleDecodingNear(channels, position);
  if (found && found->id != selected.id) {
    appendTranscriptSegment(selection.transcript, selected, 0);
    selection.selected = *found;
  }
  return found;
}

}  // namespace

bool decodingState(keyloom_state state) {
  return state == KL_STATE_DECODING || state == KL_STATE_LOCKED_DECODING;
}

bool followSelection(const std::vector<Channel>& channels, const FollowContext& context,
                     SelectionTrack& selection) {
  const bool wasLive = selection.live;
  const Channel* followed = followedChannel(channels, context, selection);
  selection.live = followed != nullptr;
  if (followed) {
    Channel& selected = *selection.selected;
    if (followed->text.empty()) {
      selected.frequency = followed->frequency;
      selected.state = followed->state;
    } else {
      selected = *followed;
    }
  }
  return selection.live != wasLive;
}

}  // namespace kestrune
