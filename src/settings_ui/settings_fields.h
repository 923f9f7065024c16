// The value tables and limits of the settings dialog's rows, shared by the pages that make the
// controls and the confirmation that reads them back.
#pragma once

#include <array>

#include "settings/app_settings.h"
#include "settings/setting_ranges.h"

namespace kestrune {

// The receiver mode of each "Mode" entry, in entry order.
inline constexpr std::array<ReceiverMode, 5> modeValues{ReceiverMode::Audio, ReceiverMode::SdrIq,
                                                        ReceiverMode::TciAudio, ReceiverMode::TciIq,
                                                        ReceiverMode::SdrConsole};

// The inclusive range of a spin row: the range the settings file allows.
using NumberRange = SettingRange;
inline constexpr NumberRange pitchRange = pitchHzRange;
inline constexpr NumberRange filterBandwidthRange = filterBandwidthHzRange;
inline constexpr NumberRange portRange = portNumberRange;
inline constexpr NumberRange decoderRange = decoderChannelRange;

// Longest texts of the text rows, in characters.
inline constexpr long centerTextLength = 12;
inline constexpr long hostTextLength = 255;
inline constexpr long callsignTextLength = 19;
inline constexpr long nameTextLength = 64;
inline constexpr long qthTextLength = 96;
inline constexpr long gridTextLength = 12;
inline constexpr long bindAddressTextLength = 64;
inline constexpr long passwordTextLength = 128;
inline constexpr long spectrumNameTextLength = 64;

}  // namespace kestrune
