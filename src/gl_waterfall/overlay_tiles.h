// How the bandmap overlay is cut into textures: drivers limit the texture size, and OpenGL 1.1
// textures need power-of-two sizes, so the overlay is covered by tiles no larger than the limit,
// each in the smallest power-of-two texture that holds it.
#pragma once

#include <vector>

namespace kestrune {

struct OverlayTileRect {
  int x = 0;  // position in the overlay, window units
  int y = 0;
  int width = 0;  // the tile's part of the overlay
  int height = 0;
  int textureWidth = 0;  // powers of two, not below width and height
  int textureHeight = 0;

  bool operator==(const OverlayTileRect&) const = default;
};

// The smallest power of two not below `n` (1 for n <= 1).
int nextPowerOfTwo(int n);

// Tiles covering a width x height overlay row by row from the top, left to right within a row,
// at multiples of `maxTextureSize`; none for an empty overlay or a limit below 1.
std::vector<OverlayTileRect> overlayTileLayout(int width, int height, int maxTextureSize);

}  // namespace kestrune
