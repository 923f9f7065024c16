/*
 * Wraps a TciSession as a capture source. The constructor validates the receiver index and stream
 * rate, builds the session's stream setup and starts connecting. Every other method forwards to
 * the session or to its receiver state. requestFrequency adds its own readiness and range checks
 * before it queues a VFO command.
 */
#include "tci/tci_capture.h"

#include "app_info/catalogue_key.h"

#include <algorithm>
#include <stdexcept>

#include "tci/tci_text_protocol.h"

namespace kestrune {
namespace {

const char* const invalidSettings = N_("Invalid TCI receiver settings.");
const char* const stillConnecting = N_("The TCI receiver is still connecting.");
const char* const invalidDial = N_("Invalid TCI dial frequency.");

// Receivers 0 and 1 are accepted; any other index throws before the session exists.
constexpr int highestReceiver = 1;

bool listed(const auto& rates, int rate) {
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

TciSessionSetup captureSetup(const TciSettings& settings, bool iq) {
  const int rate = iq ? settings.iqSampleRate : settings.afSampleRate;
  // An I/Q capture checks iqSampleRate against the I/Q table and an audio capture checks
  // afSampleRate against the audio table; the other setting is not looked at.
  const bool rateListed = iq ? listed(tciIqSampleRates, rate) : listed(tciAfSampleRates, rate);
  if (settings.receiver < 0 || settings.receiver > highestReceiver || !rateListed) {
    throw std::runtime_error(invalidSettings);
  }
  return tciStreamSetup(settings.receiver, iq, rate);
}

}  // namespace

TciCapture::TciCapture(const TciSettings& settings, bool iq, TciSessionHooks hooks)
    : session(std::make_unique<TciSession>(captureSetup(settings, iq), std::move(hooks))) {
  // Runs after the session is built, so connect's endpoint check also throws out of the
  // constructor, and the unique_ptr member then frees the session.
  session->connect(settings);
}

TciCapture::~TciCapture() = default;

std::uint64_t TciCapture::read(std::int16_t* buffer, std::uint64_t frames) {
  return session->read(buffer, frames);
}

void TciCapture::service() { session->service(); }

bool TciCapture::ready() const { return session->ready(); }

RadioHz TciCapture::centerFrequency() const { return session->receiverState().centerHz(); }

RadioHz TciCapture::dialFrequency() const { return session->receiverState().dialHz(); }

int TciCapture::sampleRate() const { return session->receiverState().sampleRate(); }

const std::string& TciCapture::modulation() const { return session->receiverState().modulation(); }

unsigned long long TciCapture::tuningRevision() const {
  return session->receiverState().tuningRevision();
}

void TciCapture::requestFrequency(RadioHz hz) {
  if (!ready()) throw std::runtime_error(stillConnecting);
  if (hz < 0 || hz > tciHighestHertz) throw std::runtime_error(invalidDial);
  const TciSessionSetup& setup = session->receiverState().setup();
  // Zero sends a query instead of a tune, and dialFrequency picks up the server's reply once it
  // arrives; send throws when the command queue is full.
  session->send(hz == 0 ? tciVfoQuery(setup) : tciVfoSet(setup, hz));
}

void TciCapture::sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq,
                          bool de) {
  session->sendSpot(call, rfHz, snrDb, wpm, cq, de);
}

}  // namespace kestrune
