/*
 * Cuts an overlay into tiles no larger than the texture limit, each paired with its power-of-two
 * texture size.
 */
#include "gl_waterfall/overlay_tiles.h"

#include <algorithm>

namespace kestrune {

int nextPowerOfTwo(int n) {
  int power = 1;
  while (power < n) power *= 2;
  return power;
}

std::vector<OverlayTileRect> overlayTileLayout(int width, int height, int maxTextureSize) {
  std::vector<OverlayTileRect> tiles;
  if (width <= 0 || height <= 0 || maxTextureSize < 1) return tiles;
  for (int y = 0; y < height; y += maxTextureSize) {
    for (int x = 0; x < width; x += maxTextureSize) {
      const int w = std::min(maxTextureSize, width - x);
      const int h = std::min(maxTextureSize, height - y);
      // A width of 5000 at limit 4096 gives tiles 4096 and 904 wide, in textures 4096 and 1024
      // wide.
      tiles.push_back({x, y, w, h, nextPowerOfTwo(w), nextPowerOfTwo(h)});
    }
  }
  return tiles;
}

}  // namespace kestrune
