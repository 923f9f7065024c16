/*
 * Implements the blocking connection tests. For N1MM, broadcasts are polled until a frequency
 * arrives or the time limit passes. Other CAT backends read the frequency once. The TCI spot test
 * keeps servicing a client until it reports ready.
 */
#include "settings_ui/connection_tests.h"

#include "app_info/catalogue_key.h"
#include "radio/n1mm_radio.h"
#include "radio/radio_frequency.h"
#include "tci/tci_spot_client.h"

#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

// Between services of the spot connection while it waits for READY.
constexpr auto spotPause = std::chrono::milliseconds(15);

RadioHz waitForN1mmBroadcast(const RadioSettings& settings, const N1mmWait& wait) {
  N1mmRadio radio(settings);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // A poll that returns 0 means no frequency yet; any nonzero value is returned at once.
    if (const RadioHz hz = radio.poll(now); hz != 0) return hz;
    // The limit is checked after each poll, so the pass that throws has still polled at or past
    // the deadline.
    if (now - start >= wait.limit) {
      throw std::runtime_error(
          N_("No N1MM Radio broadcast with a receive frequency arrived. Check the listen port and "
             "radio number."));
    }
    std::this_thread::sleep_for(wait.pause);
  }
}

}  // namespace

RadioHz testCatFrequency(const RadioSettings& settings, const N1mmWait& wait) {
  if (settings.backend == RadioBackend::N1mmUdp) return waitForN1mmBroadcast(settings, wait);
  return radioFrequency(settings, 0);
}

void testSpotConnection(const TciEndpoint& endpoint) {
  TciSpotClient client(endpoint);
  // Each pass services the connection and checks readiness before sleeping 15 ms, so a client that
  // is ready after its first service returns without a pause.
  for (;;) {
    client.service();
    if (client.ready()) return;
    std::this_thread::sleep_for(spotPause);
  }
}

}  // namespace kestrune
