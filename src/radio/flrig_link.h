// FLrig's XML-RPC interface: one HTTP POST to /RPC2 per call.
#pragma once

#include "settings/app_settings.h"

#include <cstdint>

namespace kestrune {

// Reads the dial (target 0) or tunes to `target` (> 0) through FLrig at the settings' host and
// port. Throws std::runtime_error with the user's message on any failure.
std::int64_t flrigFrequency(const RadioSettings& settings, std::int64_t target);

}  // namespace kestrune
