// What the decoding tools read from the program's decoder wrapper: one report per channel, its
// one-line form, and a failure's sentence with the system's reason.
#pragma once

#include "decoder/keyloom_decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::bench {

struct ChannelReport {
  std::uint64_t id = 0;
  float frequencyHz = 0.0f;
  float wpm = 0.0f;
  float snrDb = 0.0f;
  std::string text;
};

// Every channel that can be read, in ascending frequency.
std::vector<keyloom_channel> currentChannels(const KeyloomDecoder& decoder);

// Every channel that can be read, with its text, in ascending frequency.
std::vector<ChannelReport> channelReports(const KeyloomDecoder& decoder);

// "712.5 Hz  24.0 WPM  13.2 dB  TEXT": frequency, speed, SNR and the text (nothing after the SNR
// when the text is empty).
std::string formatChannelReport(const ChannelReport& report);

// The failure's sentence with the system's reason for it: "… stream (Invalid argument)."
std::string failureText(const KeyloomError& error);

}  // namespace kestrune::bench
