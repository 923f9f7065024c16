// One DOVUZIR/STATUS entry of a logger: where it has a call and in which colour it shows it.
#pragma once

#include <cstdint>

namespace kestrune {

struct LoggerStatus {
  std::int64_t hz = 0;
  std::uint32_t color = 0;  // 0xRRGGBB
};

}  // namespace kestrune
