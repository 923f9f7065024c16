// A pinned frequency: the transcript follows whatever signal the decoder finds there, joining the
// text of successive decoder channels into segments. It takes precedence over a selected channel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "receiver_records/channel.h"
#include "settings/app_settings.h"

namespace kestrune {

// What the transcript header says about a pin.
enum class PinStatus {
  WaitingForSignal,
  WaitingForRfReference,
  OutsideDecodingRange,
  Decoding,
  MultipleNearbySignals,
};

// The English catalogue key of a status; the window translates it.
const char* pinStatusText(PinStatus status);

struct FrequencyPin {
  int offset = 0;                           // Hz: audio, or signed from the I/Q centre
  ReceiverMode mode = ReceiverMode::Audio;  // an offset-only pin holds in this mode only
  RadioHz rfHz = 0;                         // 0 = none yet
  std::uint64_t generation = 0;             // receiver generation to which decoderId belongs
  std::uint64_t decoderId = 0;              // decoder channel locked for the pin; 0 = none
  PinStatus status = PinStatus::WaitingForSignal;
  Channel transcript;                           // finished segments
  std::optional<Channel> current;               // the channel of the segment being decoded
  std::map<std::uint64_t, std::wstring> given;  // per channel id, the text it already gave

  // Moves the current segment into the transcript, only the text its channel had not given
  // before, and remembers what that channel gave.
  void finishSegment();
};

}  // namespace kestrune
