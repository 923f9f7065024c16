// One row of the Callsigns window: a call heard on the band, where and when it was last decoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "receiver_records/channel.h"

namespace kestrune {

struct CallsignPresence {
  std::uint64_t sequence = 0;    // unique and increasing; the Callsigns list's item data
  std::uint64_t generation = 0;  // receiver generation in which the call was last decoded
  std::uint64_t channelId = 0;   // decoder channel on which the call was last decoded
  std::wstring call;             // as the channel reported it
  int offset = 0;                // channel frequency (Hz) at the last decode
  RadioHz rfHz = 0;              // radio frequency in Hz; 0 when there was no origin
  std::uint32_t color = plainChannelColor;  // label colour of the channel at the last match
  SteadyTime lastHeard;

  bool operator==(const CallsignPresence&) const = default;
};

}  // namespace kestrune
