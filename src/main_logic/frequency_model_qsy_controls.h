// When the two QSY buttons may be pressed: the transcript pane's, which tunes to the pinned or
// selected signal, and the Callsigns window's, which tunes to the selected row.
#pragma once

#include <optional>

#include "main_logic/dial_tuning.h"
#include "main_logic/frequency_model_rules.h"
#include "main_logic/selection_state.h"

namespace kestrune {

// The radio frequency the transcript pane's QSY tunes to; 0 when there is none.
RadioHz transcriptQsyTarget(const RadioSnapshot& radio, const SelectionState& selection);

bool transcriptQsyEnabled(const RadioSnapshot& radio, const SelectionState& selection,
                          const RadioLink& link);

// `rowHz` is the radio frequency of the selected Callsigns row; empty when no row is selected.
bool callsQsyEnabled(std::optional<RadioHz> rowHz, const RadioLink& link);

}  // namespace kestrune
