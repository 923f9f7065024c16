// The receiver's inputs on this machine: the PortAudio sound cards, and what the desktop or one
// application plays, captured from the sound server. The program composes its receiver from
// them; the receiver library itself knows neither PortAudio's device list nor the sound server.
#pragma once

#include "receiver/receiver.h"

namespace kestrune {

ReceiverInputs systemReceiverInputs();

}  // namespace kestrune
