// Plain records the main window keeps besides the receiver's channels: the rows of the Callsigns
// window, the loggers' DOVUZIR/STATUS entries and the frequency pin.
#pragma once

#include "wx_main/callsign_presence.h"
#include "wx_main/frequency_pin.h"
#include "wx_main/logger_status.h"
