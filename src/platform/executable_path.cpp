/*
 * Reads the /proc/self/exe link; any error or a relative result gives an empty path.
 */
#include "platform/executable_path.h"

#include <system_error>

namespace kestrune {

std::filesystem::path executablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) return {};
  return path;
}

}  // namespace kestrune
