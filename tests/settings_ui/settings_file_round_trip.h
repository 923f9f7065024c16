// A settings record written into settings.ini text and read back, as the program keeps the file
// (no environment-variable expansion).
#pragma once

#include "settings/app_settings.h"

namespace kestrune {

AppSettings throughSettingsFile(const AppSettings& settings);

}  // namespace kestrune
