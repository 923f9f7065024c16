/*
 * Finds the selected signal in a new channel list. A live selection is found by its channel id.
 * Otherwise the single decoding channel within nearbySignalHz of its last position is taken, and
 * applyTo then updates the window's selection, live flag and transcript.
 */
#include "main_logic/selection_follow.h"

#include <cstdlib>

#include "main_logic/selection_transcript_segments.h"

namespace kestrune {
namespace {

// The decoding channels near `position`: the only one, or none when there are none or several.
const Channel* singleDecodingNear(const std::vector<Channel>& channels, RadioHz position) {
  const Channel* found = nullptr;
  // A second match makes the answer ambiguous, so the search stops with null.
  for (const Channel& channel : channels) {
    if (!decodingState(channel.state) || std::llabs(channel.frequency - position) > nearbySignalHz)
      continue;
    if (found) return nullptr;
    found = &channel;
  }
  return found;
}

}  // namespace

bool decodingState(keyloom_state state) {
  return state == KL_STATE_DECODING || state == KL_STATE_LOCKED_DECODING;
}

SelectionFollow followSelection(const std::vector<Channel>& channels, const FollowContext& context,
                                const SelectionState& selection) {
  // A mismatched generation, including an empty selectionGeneration, yields nothing followed.
  if (selection.selectionGeneration != context.generation) return {};
  const Channel& selected = *selection.selected;
  if (selection.selectionLive) {
    for (const Channel& channel : channels)
      if (channel.id == selected.id) return {.followed = &channel};
  }
  RadioHz position = selected.frequency;
  // With a known radio frequency the position comes from the current frame; when the frame gives
  // no offset for it, nothing is followed.
  if (selection.selectionRf != 0) {
    const std::optional<RadioHz> offset = context.frame.offset(selection.selectionRf);
    if (!offset) return {};
    position = *offset;
  }
  const Channel* found = singleDecodingNear(channels, position);
  return {.followed = found, .takenOver = found && found->id != selected.id};
}

bool SelectionFollow::applyTo(std::optional<Channel>& selected, bool& live,
                              Channel& transcript) const {
  const bool wasLive = live;
  live = followed != nullptr;
  if (takenOver) {
    appendTranscriptSegment(transcript, *selected, 0);
    selected = *followed;
  } else if (followed) {
    // An update with empty text keeps the selection's text and takes only the frequency and the
    // state.
    if (followed->text.empty()) {
      selected->frequency = followed->frequency;
      selected->state = followed->state;
    } else {
      selected = *followed;
    }
  }
  return live != wasLive;
}

}  // namespace kestrune
