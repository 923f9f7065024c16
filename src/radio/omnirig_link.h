// The OmniRig automation server: the dial of rig 1 or rig 2.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "platform/automation.h"
#include "settings/app_settings.h"

namespace kestrune {

// Reads the dial (target 0) or tunes to `target` (> 0) through OmniRig, all on the calling
// thread. Throws std::runtime_error with the user's message on any failure.
RadioHz omniRigFrequency(const RadioSettings& settings, RadioHz target, AutomationRuntime& runtime);

}  // namespace kestrune
