// Finding SDR Console's Data Repeater client library SDRRepeater.dll.
#pragma once

#include "settings/app_settings.h"

#include <filesystem>

namespace kestrune {

// A configured dllPath alone decides: it is taken unchanged when it is absolute, names a file
// called SDRRepeater.dll (letter case aside) and that file is a regular file, and nothing else
// is searched when it is not. Without one, the folder of the first running SDR Console.exe that
// holds SDRRepeater.dll is taken. Empty when nothing acceptable is found.
std::filesystem::path findRepeater(const SdrConsoleSettings& settings);

}  // namespace kestrune
