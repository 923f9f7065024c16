// Who a TCI session speaks for: which receiver, which stream and at what rate. Fixed when the
// session is made; a session with an empty streamKind only sends spots.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

struct TciSessionSetup {
  bool iq = false;                 // I/Q stream; false for audio and for spot-only sessions
  std::string receiverText;        // the receiver number in decimal; empty when spot-only
  std::string vfoTarget;           // receiverText + ",0": VFO A of that receiver
  std::int32_t receiver = 0;       // 0 or 1; 0 when spot-only
  std::string streamKind;          // "IQ", "AUDIO", or empty for a spot-only session
  std::int32_t requestedRate = 0;  // Hz asked of the server; 0 when spot-only
  std::int32_t audioChannels = 2;  // what the server is assumed to send until it announces

  bool spotOnly() const { return streamKind.empty(); }
};

// A stream session for receiver 0 or 1 asking for `requestedRate` Hz; the caller has checked
// the receiver and the rate.
TciSessionSetup tciStreamSetup(std::int32_t receiver, bool iq, std::int32_t requestedRate);

// A session that only sends spots.
TciSessionSetup tciSpotSetup();

}  // namespace kestrune
