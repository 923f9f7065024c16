// The window's selection as the transcript, pin, follow and QSY units read it: the frequency pin,
// which takes precedence, or the selected channel with its finished segments, and Follow VFO.
// The window takes it in one place; the references are its members.
#pragma once

#include <cstdint>
#include <optional>

#include "app_info/radio_frame.h"
#include "main_logic/selection_pin.h"
#include "receiver_records/channel.h"

namespace kestrune {

struct SelectionState {
  const std::optional<FrequencyPin>& pin;
  const std::optional<Channel>& selected;
  bool selectionLive = false;                          // the selected channel is still decoded
  std::optional<std::uint64_t> selectionGeneration{};  // the receiver generation it was made in
  RadioHz selectionRf = 0;    // the selection's last radio frequency; 0 = none
  const Channel& transcript;  // the selection's finished segments
  bool vfoFollow = false;
};

// The radio frequency of what the transcript shows, in Hz: the pin's, the live selection's in
// `frame` or the ended selection's last one; 0 when none is known.
RadioHz transcriptRadioFrequency(const SelectionState& selection, const RadioFrame& frame);

}  // namespace kestrune
