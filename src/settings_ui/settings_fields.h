// The value tables and limits of the settings dialog's rows, shared by the pages that make the
// controls and the confirmation that reads them back.
#pragma once

#include <array>

#include "settings/app_settings.h"

// The receiver mode of each "Mode" entry, in entry order.
inline constexpr std::array<ReceiverMode, 5> modeValues{
    ReceiverMode::Audio, ReceiverMode::SdrIq, ReceiverMode::TciAudio, ReceiverMode::TciIq,
    ReceiverMode::SdrConsole};

// The modes that record from a sound card, playback device or application.
constexpr bool soundCardMode(ReceiverMode mode) {
  return mode == ReceiverMode::Audio || mode == ReceiverMode::SdrIq;
}
// The modes that take their stream from a TCI transceiver.
constexpr bool tciMode(ReceiverMode mode) {
  return mode == ReceiverMode::TciAudio || mode == ReceiverMode::TciIq;
}
// The modes that deliver receiver audio, where the audio filter applies.
constexpr bool audioFilterMode(ReceiverMode mode) {
  return mode == ReceiverMode::Audio || mode == ReceiverMode::TciAudio;
}

// The inclusive range of a spin row.
struct NumberRange {
  int min;
  int max;
};

inline constexpr NumberRange pitchRange{0, 3000};
inline constexpr NumberRange filterBandwidthRange{0, 2900};
inline constexpr NumberRange portRange{1, 65535};
inline constexpr NumberRange decoderRange{1, 128};
inline constexpr NumberRange holdSecondsRange{1, 3600};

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

// The highest I/Q centre frequency that can be entered, in Hz (100 GHz).
inline constexpr long long highestCenterHz = 100'000'000'000LL;

// The narrowest audio filter, in Hz; 0 means no filter.
inline constexpr int narrowestFilterHz = 200;
