/*
 * Owns one spot-only session and forwards each call to it unchanged; connecting starts in the
 * constructor.
 */
#include "tci/tci_spot_client.h"

namespace kestrune {

TciSpotClient::TciSpotClient(const TciEndpoint& endpoint, TciSessionHooks hooks)
    : session(std::make_unique<TciSession>(tciSpotSetup(), std::move(hooks))) {
  // A throw here leaves the constructor, so the session just made is destroyed and no client
  // exists.
  session->connect(endpoint);
}

TciSpotClient::~TciSpotClient() = default;

void TciSpotClient::service() { session->service(); }

bool TciSpotClient::ready() const { return session->ready(); }

void TciSpotClient::sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq,
                             bool de) {
  session->sendSpot(call, rfHz, snrDb, wpm, cq, de);
}

}  // namespace kestrune
