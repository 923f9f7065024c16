// The main window's state as the frequency rules and the dial request routes read it.
#pragma once

#include "main_logic/dial_tuning.h"
#include "main_logic/frequency_model_rules.h"

namespace kestrune {

class MainWindow;

// Refers to the window's settings: use it before they change.
RadioSnapshot radioSnapshot(const MainWindow& window);

RadioLink radioLink(const MainWindow& window);

}  // namespace kestrune
