// How decoder offsets and radio frequencies relate: a radio frequency is origin + direction x
// offset, an offset is (radio frequency - origin) x direction, and an origin of 0 means that no
// offset has a radio frequency.
#pragma once

#include <optional>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

struct RadioFrame {
  RadioHz origin = 0;  // the radio frequency of offset 0; 0 = none
  int direction = 1;   // +1 when radio frequencies grow with the offset, -1 when they fall

  // The frame in which `offset` lies on `radioHz`.
  static RadioFrame through(RadioHz radioHz, RadioHz offset, int direction) {
    return {radioHz - direction * offset, direction};
  }

  bool hasRadioFrequency() const { return origin != 0; }

  // The radio frequency of an offset; 0 without an origin.
  RadioHz radioFrequency(RadioHz offset) const {
    return hasRadioFrequency() ? origin + direction * offset : 0;
  }

  // The offset of a radio frequency; empty without an origin.
  std::optional<RadioHz> offset(RadioHz radioHz) const {
    if (!hasRadioFrequency()) return std::nullopt;
    return (radioHz - origin) * direction;
  }

  bool operator==(const RadioFrame&) const = default;
};

}  // namespace kestrune
