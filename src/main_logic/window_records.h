// Plain records the main window keeps besides the receiver's channels: the rows of the Callsigns
// window, the loggers' DOVUZIR/STATUS entries and the frequency pin.
#pragma once

#include "main_logic/callsign_presence.h"
#include "main_logic/network_command_logger_status.h"
#include "main_logic/selection_pin.h"
