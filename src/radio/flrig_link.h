// FLrig's XML-RPC interface: one HTTP POST to /RPC2 per call.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"

namespace kestrune {

// Reads the dial (target 0) or tunes to `target` (> 0) through FLrig at the settings' host and
// port. Throws std::runtime_error with the user's message on any failure.
RadioHz flrigFrequency(const RadioSettings& settings, RadioHz target);

}  // namespace kestrune
