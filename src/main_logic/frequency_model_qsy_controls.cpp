#include "main_logic/frequency_model_qsy_controls.h"

namespace kestrune {

long long transcriptQsyTarget(const RadioSnapshot& radio, const TranscriptChoice& choice) {
  if (choice.pinHz) return *choice.pinHz;
  if (!choice.selectedOffset) return 0;
  if (!choice.selectionLive) return choice.selectionRf;
  return radioFrame(radio).radioFrequency(*choice.selectedOffset);
}

bool transcriptQsyEnabled(const RadioSnapshot& radio, const TranscriptChoice& choice,
                          const RadioLink& link) {
  return !choice.vfoFollow && validTuneFrequency(transcriptQsyTarget(radio, choice)) &&
         tuningAllowed(link);
}

bool callsQsyEnabled(std::optional<long long> rowHz, const RadioLink& link) {
  return rowHz && validTuneFrequency(*rowHz) && tuningAllowed(link);
}

}  // namespace kestrune
