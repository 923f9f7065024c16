/*
 * Decides whether each QSY button is enabled: there must be a target inside the tunable range, and
 * the radio link must allow tuning.
 */
#include "main_logic/frequency_model_qsy_controls.h"

namespace kestrune {

RadioHz transcriptQsyTarget(const RadioSnapshot& radio, const SelectionState& selection) {
  return transcriptRadioFrequency(selection, radioFrame(radio));
}

bool transcriptQsyEnabled(const RadioSnapshot& radio, const SelectionState& selection,
                          const RadioLink& link) {
  // A missing target comes back as 0, which validTuneFrequency rejects, so no separate check for
  // "no target" is needed.
  return !selection.vfoFollow && validTuneFrequency(transcriptQsyTarget(radio, selection)) &&
         tuningAllowed(link);
}

bool callsQsyEnabled(std::optional<RadioHz> rowHz, const RadioLink& link) {
  return rowHz && validTuneFrequency(*rowHz) && tuningAllowed(link);
}

}  // namespace kestrune
