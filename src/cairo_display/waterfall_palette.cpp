// SignalDisplay::configure: the 256-entry palette from brightness, contrast and gamma.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "cairo_display/signal_display.h"

namespace kestrune {
namespace {

// Level 0, empty rows and cleared areas.
constexpr std::uint32_t emptyColor = 0x03212D;

// The colour scale's stops, spaced evenly over 0..1: nine stops give eight segments. The first
// stop equals emptyColor, so the lowest levels start from the empty colour.
constexpr std::uint32_t colorStops[] = {0x03212D, 0x023040, 0x00576E, 0x0097B6, 0x00E5FA,
                                        0x00F69B, 0x39F42F, 0xE8F717, 0xFFCF21};
// The cyan scale has five stops, so four segments, and it starts from the same value as
// emptyColor.
constexpr std::uint32_t cyanStops[] = {0x03212D, 0x023242, 0x005B71, 0x00A6BE, 0x3AFBFF};

// Steps of the three settings, chosen so that 0..100 spans a useful range around 50.
constexpr float contrastOctave = 35.0f;
constexpr float brightnessSpan = 180.0f;
// Every 45 steps of gamma halve or double the exponent. Gamma 95 gives 0.5, gamma 5 gives 2.
constexpr float gammaOctave = 45.0f;
constexpr int neutralSetting = 50;

// Splits 0xRRGGBB into bytes. Each narrowing cast keeps only the low 8 bits, so no mask is needed.
Rgba opaque(std::uint32_t color) {
  return {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
          static_cast<std::uint8_t>(color), 255};
}

// Interpolates the byte at bit offset `shift` linearly from `from` (f = 0) to `to` (f = 1),
// rounded to the nearest integer.
std::uint8_t blend(std::uint32_t from, std::uint32_t to, int shift, float f) {
  const float a = static_cast<float>((from >> shift) & 0xFF);
  const float b = static_cast<float>((to >> shift) & 0xFF);
  return static_cast<std::uint8_t>(std::lround((b - a) * f + a));
}

// y in 0..1 taken along the scale's stops.
Rgba scaleColor(std::span<const std::uint32_t> stops, float y) {
  const int segments = static_cast<int>(stops.size()) - 1;
  const float t = static_cast<float>(segments) * y;
  // The cap keeps y = 1 inside the last segment. With nine stops, t = 8 gives k = 7 and f = 1,
  // which is exactly stops[8], with no read past the end. y = 0.3 gives t = 2.4, k = 2, f = 0.4.
  const int k = std::min(static_cast<int>(t), segments - 1);
  const float f = t - static_cast<float>(k);
  const std::uint32_t from = stops[static_cast<std::size_t>(k)];
  const std::uint32_t to = stops[static_cast<std::size_t>(k) + 1];
  return {blend(from, to, 16, f), blend(from, to, 8, f), blend(from, to, 0, f), 255};
}

}  // namespace

// Contrast is a factor of 2^((contrast - 50) / 35), so 85 gives 2 and 15 gives 0.5. Brightness is
// an offset, and gamma is the power applied to the resulting position.
void SignalDisplay::configure(WaterfallSettings settings) {
  const float c =
      std::exp2(static_cast<float>(settings.contrast - neutralSetting) / contrastOctave);
  const float b = static_cast<float>(settings.brightness - neutralSetting) / brightnessSpan;
  const float p = std::exp2(static_cast<float>(neutralSetting - settings.gamma) / gammaOctave);
  const std::span<const std::uint32_t> stops = settings.color
                                                   ? std::span<const std::uint32_t>(colorStops)
                                                   : std::span<const std::uint32_t>(cyanStops);
  // Entry 0 ignores the settings, so level 0 and the empty areas painted with it keep emptyColor.
  palette_[0] = opaque(emptyColor);
  for (int i = 1; i < 256; ++i) {
    // The level is mapped to 0..1, stretched about 0.5 by c, shifted by b, and clamped. With
    // contrast 85 (c = 2) and b = 0, i = 192 gives (0.753 - 0.5) * 2 + 0.5 ≈ 1.006, which clamps
    // to 1.
    const float x = std::clamp((static_cast<float>(i) / 255.0f - 0.5f) * c + 0.5f + b, 0.0f, 1.0f);
    palette_[static_cast<std::size_t>(i)] = scaleColor(stops, std::pow(x, p));
  }
  // Dropping the projection makes the next project() find no matching view, so every pixel is
  // redrawn through the new palette.
  projection_.reset();
}

}  // namespace kestrune
