// The blocking halves of the settings dialog's connection tests. Each runs on a worker thread on
// copies of the settings shown in the dialog, touches no window, and ends within its own limits.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"

#include <chrono>

namespace kestrune {

// How long a test waits for N1MM Logger+ to broadcast the radio, and how often it looks.
struct N1mmWait {
  std::chrono::milliseconds limit = std::chrono::seconds(12);
  std::chrono::milliseconds pause = std::chrono::milliseconds(50);
};

// Reads the receive frequency once through the backend of `settings` and returns it in hertz.
// Throws std::runtime_error with the user's message when it cannot.
RadioHz testCatFrequency(const RadioSettings& settings, const N1mmWait& wait = {});

// Connects a spot-only TCI connection to `endpoint` and returns once the server is ready; the
// connection is closed again before it returns. Throws std::runtime_error with the user's
// message when it fails or the server does not get ready in time.
void testSpotConnection(const TciEndpoint& endpoint);

}  // namespace kestrune
