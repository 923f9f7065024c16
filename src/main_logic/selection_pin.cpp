/*
 * Gives each pin status its catalogue key, and moves a pin's current segment into its transcript
 * without repeating text its channel already gave.
 */
#include "main_logic/selection_pin.h"

#include "app_info/catalogue_key.h"
#include "main_logic/selection_transcript_segments.h"

namespace kestrune {

const char* pinStatusText(PinStatus status) {
  switch (status) {
    case PinStatus::WaitingForSignal:
      return N_("Waiting for signal");
    case PinStatus::WaitingForRfReference:
      return N_("Waiting for RF reference");
    case PinStatus::OutsideDecodingRange:
      return N_("Outside decoding range");
    case PinStatus::Decoding:
      return N_("Decoding");
    case PinStatus::MultipleNearbySignals:
      return N_("Multiple nearby signals");
  }
  // Reached only by a value outside the enumeration.
  return N_("Waiting for signal");
}

void FrequencyPin::finishSegment() {
  if (!current) return;
  if (!current->text.empty()) {
    const auto before = given.find(current->id);
    const std::size_t from =
        before == given.end() ? 0 : commonPrefixLength(current->text, before->second);
    appendTranscriptSegment(transcript, *current, from);
  }
  given[current->id] = current->text;
  current.reset();
}

}  // namespace kestrune
