// The three colours every cairo painter of the program is given: the window's background and
// foreground and the system highlight.
#pragma once

#include <cstdint>

namespace kestrune {

struct CanvasColors {
  std::uint32_t background = 0;  // 0xRRGGBB
  std::uint32_t foreground = 0;  // 0xRRGGBB
  std::uint32_t accent = 0;      // 0xRRGGBB

  bool operator==(const CanvasColors&) const = default;
};

}  // namespace kestrune
