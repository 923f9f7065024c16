/*
 * Picks the transcript's radio frequency: the pin's, the live selection's mapped through the
 * frame, or the ended selection's last one.
 */
#include "main_logic/selection_state.h"

namespace kestrune {

RadioHz transcriptRadioFrequency(const SelectionState& selection, const RadioFrame& frame) {
  if (selection.pin) return selection.pin->rfHz;
  if (!selection.selected) return 0;
  if (!selection.selectionLive) return selection.selectionRf;
  return frame.radioFrequency(selection.selected->frequency);
}

}  // namespace kestrune
