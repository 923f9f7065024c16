// cairo keeps ARGB32 pixels as native 32-bit words; OpenGL takes the bytes red, green, blue,
// alpha. Both are premultiplied, so the values carry over unchanged.
#pragma once

namespace kestrune {

// Rewrites every pixel of a width x height image, rows `stride` bytes apart, in place.
void argbToRgbaBytes(unsigned char* data, int width, int height, int stride);

}  // namespace kestrune
