// The main window's state as the frequency rules and the dial request routes read it.
#pragma once

#include "wx_main/dial_requests.h"
#include "wx_main/frequency_rules.h"

namespace kestrune {

class MainWindow;

// Refers to the window's settings: use it before they change.
RadioSnapshot radioSnapshot(const MainWindow& window);

RadioLink radioLink(const MainWindow& window);

}  // namespace kestrune
