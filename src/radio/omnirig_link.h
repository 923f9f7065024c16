// The OmniRig automation server: the dial of rig 1 or rig 2.
#pragma once

#include "platform/automation.h"
#include "settings/app_settings.h"

#include <cstdint>

namespace kestrune {

// Reads the dial (target 0) or tunes to `target` (> 0) through OmniRig, all on the calling
// thread. Throws std::runtime_error with the user's message on any failure.
std::int64_t omniRigFrequency(const RadioSettings& settings, std::int64_t target,
                              AutomationRuntime& runtime);

}  // namespace kestrune
