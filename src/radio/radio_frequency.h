// The radio's dial through the CAT backend chosen in the settings.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"

namespace kestrune {

// Target 0 reads the dial and returns it (always at least 1 Hz); a positive target tunes the
// radio to it and returns it unchanged. One blocking exchange on its own connection, bounded by
// the backend's time-outs; no state is kept, so calls may run on several threads at once.
// Throws std::runtime_error with the user's message on any failure.
RadioHz radioFrequency(const RadioSettings& settings, RadioHz target);

}  // namespace kestrune
