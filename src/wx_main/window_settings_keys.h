#pragma once
// The window's own keys in settings.ini, beside those of the settings model: the waterfall's
// appearance and frequency scale, and the input gain. Stored files rely on these texts.

namespace kestrune::WindowSettingsKey {

inline constexpr const char* waterfallBrightness = "/Waterfall/Brightness";
inline constexpr const char* waterfallContrast = "/Waterfall/Contrast";
inline constexpr const char* waterfallGamma = "/Waterfall/Gamma";
inline constexpr const char* waterfallColor = "/Waterfall/Color";
inline constexpr const char* waterfallHzPerPixel = "/Waterfall/HzPerPixel";
inline constexpr const char* inputGainDb = "/Receiver/InputGainDb";

}  // namespace kestrune::WindowSettingsKey
