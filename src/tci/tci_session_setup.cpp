/*
 * Builds the fixed setups of stream sessions and of spot-only sessions, which leave every field at
 * its default.
 */
#include "tci/tci_session_setup.h"

namespace kestrune {

TciSessionSetup tciStreamSetup(std::int32_t receiver, bool iq, std::int32_t requestedRate) {
  TciSessionSetup setup;
  setup.iq = iq;
  setup.receiverText = std::to_string(receiver);
  // For receiver 1 this is "1,0".
  setup.vfoTarget = setup.receiverText + ",0";
  setup.receiver = receiver;
  setup.streamKind = iq ? "IQ" : "AUDIO";
  setup.requestedRate = requestedRate;
  return setup;
}

TciSessionSetup tciSpotSetup() { return {}; }

}  // namespace kestrune
