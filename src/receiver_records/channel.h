// One decoded signal as the receiver reports it, with the calls and callsign positions found in
// its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keyloom.h"

namespace kestrune {

// A callsign word in a channel's text, in text units.
struct CallsignSpan {
  std::int64_t offset = 0;  // index of the word's first character
  std::int64_t length = 0;

  bool operator==(const CallsignSpan&) const = default;
};

struct DecodedCall {
  std::wstring call;
  int count = 0;                   // firm sightings
  bool cq = false;                 // seen firmly after "CQ", or after "CQ DE"
  bool de = false;                 // seen firmly after "DE"
  std::uint64_t lastPosition = 0;  // decoder position of the latest firm sighting's last character

  bool operator==(const DecodedCall&) const = default;
};

// The label colour of a channel nothing has marked.
inline constexpr std::uint32_t plainChannelColor = 0x19363C;

struct Channel {
  std::uint64_t id = 0;  // decoder channel id, from 1 per decoder
  int frequency = 0;     // Hz: audio, or a signed offset from the I/Q centre
  int wpm = 0;
  std::wstring text;           // every character followed by its blanks
  std::wstring callsigns;      // firm callsign words in decoding order, repeats kept
  std::wstring verifiedCalls;  // caption: calls seen firmly at least twice, newest first
  std::wstring recentCalls;    // caption: the three most recently seen calls, newest first
  std::wstring qrl;            // the last firm "QRL" or "QRL?" word
  bool reportHeard = false;    // a firm signal report was decoded
  keyloom_state state = 0;     // 1 Paused, 2 Decoding, 3 Locked · paused, 4 Locked · decoding
  std::vector<DecodedCall> decodedCalls;    // least recently seen first
  int snr = 0;                              // dB; 0 when the decoder's value is not finite
  std::uint32_t color = plainChannelColor;  // 0xRRGGBB
  std::vector<CallsignSpan> spans;
  std::wstring acceptedCall;  // set by the main window

  bool operator==(const Channel&) const = default;
};

}  // namespace kestrune
