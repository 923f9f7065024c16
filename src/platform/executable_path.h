// Where the running program's executable lies.
#pragma once

#include <filesystem>

namespace kestrune {

// The absolute path of the running executable (symbolic links resolved); empty when the system
// cannot tell.
std::filesystem::path executablePath();

}  // namespace kestrune
