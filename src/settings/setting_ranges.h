#pragma once
// The ranges a setting's number may take. The settings file reader clamps to them and the settings
// dialog's rows offer no more.

#include <cstdint>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

// An inclusive range.
struct SettingRange {
  std::int32_t lo;
  std::int32_t hi;
};

inline constexpr SettingRange portNumberRange{1, 65535};
inline constexpr SettingRange pitchHzRange{0, 3000};
inline constexpr SettingRange filterBandwidthHzRange{0, 2900};
// A filter narrower than this is widened to it, in Hz; 0 stays "no filter".
inline constexpr std::int32_t narrowestFilterHz = 200;
inline constexpr SettingRange radioNumberRange{1, 2};
inline constexpr SettingRange tciReceiverRange{0, 1};
inline constexpr SettingRange holdSecondsRange{1, 3600};
inline constexpr SettingRange iaruRegionRange{1, 3};
inline constexpr SettingRange decoderChannelRange{1, 128};
// The I/Q centre frequency, in Hz; 0 means none is set.
inline constexpr RadioHz highestCenterHz = highestRadioHz;

}  // namespace kestrune
