// Drawing helpers of the bandmap overlay (SignalDisplay::paintOverlay) that the band scope,
// the transcript header and the label placement share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <cairo.h>

#include "cairo_display/bandmap_label_options.h"
#include "cairo_display/canvas_colors.h"
#include "cairo_display/signal_display.h"
#include "receiver_records/channel.h"

namespace kestrune {

// Selects the overlay's face ("Courier New", else "monospace") on `cr`; the face is made once
// per process.
void selectWaterfallFont(cairo_t* cr);

// WCAG 2 relative luminance of a 0xRRGGBB colour, 0..1.
double luminance(std::uint32_t color);

// `color` when its contrast ratio against colors.background is at least `minimumContrast`
// (3 for marks and dots, 4.5 for text); else its mean with the foreground when that reaches
// it; else the foreground.
std::uint32_t readableAccent(std::uint32_t color, CanvasColors colors, double minimumContrast);

// UTF-8 of a text whose every wide character holds one 8-bit character.
std::string decodedUtf8(std::wstring_view text);

// The longest head of `text` (with `keepEnd`: tail, of its last 40 characters at most) whose
// width with the current font of `cr` is at most `width`; no ellipsis.
std::wstring_view fitCaption(cairo_t* cr, std::wstring_view text, int width, bool keepEnd);

// The caption of a channel's label in a mode; its qrl text when that text is empty.
std::wstring_view bandmapCaption(const Channel& channel, BandmapLabelMode mode);

// "Acquiring", "Paused", "Decoding", "Locked · paused", "Locked · decoding" or "Unknown"
// (UTF-8).
const char* channelStateName(keyloom_state state);

}  // namespace kestrune
