// Plain records the main window keeps besides the receiver's channels: the rows of the Callsigns
// window, the loggers' DOVUZIR/STATUS entries and the frequency pin.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <wx/string.h>

#include "receiver_records/channel.h"
#include "settings/app_settings.h"

namespace kestrune {

// One row of the Callsigns window.
struct CallsignPresence {
  std::uint64_t sequence = 0;    // unique, increasing; the list's item data
  std::uint64_t generation = 0;  // receiver generation of the last decode
  std::uint64_t channelId = 0;   // decoder channel of the last decode
  std::wstring call;
  int offset = 0;                // Hz at the last decode
  long long rfHz = 0;            // 0 when there was no radio frequency
  std::uint32_t color = plainChannelColor;
  std::chrono::steady_clock::time_point lastHeard;
};

// One DOVUZIR/STATUS entry of a logger.
struct LoggerStatus {
  std::int64_t hz = 0;
  std::uint32_t color = 0;  // 0xRRGGBB
};

// A pinned frequency; it takes precedence over the selected channel everywhere.
struct FrequencyPin {
  int offset = 0;                        // Hz: audio, or signed from the I/Q centre
  ReceiverMode mode = ReceiverMode::Audio;  // an offset-only pin holds in this mode only
  long long rfHz = 0;                    // 0 = none yet
  std::uint64_t generation = 0;          // receiver generation of decoderId
  std::uint64_t decoderId = 0;           // 0 = no decoder channel locked
  wxString status;                       // shown in the transcript header
  Channel transcript;                    // finished segments
  std::optional<Channel> current;        // the segment being decoded
  bool given = false;                    // made by the user rather than by Follow VFO
};

}  // namespace kestrune
