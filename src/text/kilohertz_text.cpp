#include "text/kilohertz_text.h"

#include <charconv>

namespace kestrune {

std::string kilohertzText(RadioHz hz, int decimals) {
  // Any 64-bit value in kHz with its decimals fits well inside.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(hz) / hzPerKilohertz,
                    std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace kestrune
