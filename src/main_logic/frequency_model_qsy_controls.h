// When the two QSY buttons may be pressed: the transcript pane's, which tunes to the pinned or
// selected signal, and the Callsigns window's, which tunes to the selected row.
#pragma once

#include <optional>

#include "main_logic/dial_tuning.h"
#include "main_logic/frequency_model_rules.h"

namespace kestrune {

// What the transcript pane shows.
struct TranscriptChoice {
  bool vfoFollow = false;
  std::optional<long long> pinHz{};     // the pin's radio frequency (0: it has none); empty: no pin
  std::optional<int> selectedOffset{};  // the selected channel's offset; empty: no selection
  bool selectionLive = false;         // the selected channel is still decoded
  long long selectionRf = 0;          // the selection's last radio frequency
};

// The radio frequency the transcript pane's QSY tunes to; 0 when there is none.
long long transcriptQsyTarget(const RadioSnapshot& radio, const TranscriptChoice& choice);

bool transcriptQsyEnabled(const RadioSnapshot& radio, const TranscriptChoice& choice,
                          const RadioLink& link);

// `rowHz` is the radio frequency of the selected Callsigns row; empty when no row is selected.
bool callsQsyEnabled(std::optional<long long> rowHz, const RadioLink& link);

}  // namespace kestrune
