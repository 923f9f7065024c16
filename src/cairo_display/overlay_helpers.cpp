// The overlay's colour, text and caption helpers.
#include <algorithm>
#include <cmath>

#include "cairo_display/bandmap_overlay.h"
#include "app_info/catalogue_key.h"

namespace kestrune {
namespace {

// Captions of raw text are measured over their newest characters only.
constexpr std::size_t rawCaptionLimit = 40;

// WCAG 2: the offset added to both luminances of a contrast ratio.
constexpr double flareLuminance = 0.05;

double linearChannel(std::uint32_t value) {
  const double v = static_cast<double>(value & 0xFF) / 255.0;
  // sRGB decoding of one 8-bit channel to linear light, as WCAG 2 defines it; only the low byte is
  // read, so callers shift the wanted byte down.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double contrast(std::uint32_t a, std::uint32_t b) {
  const double la = luminance(a) + flareLuminance;
  const double lb = luminance(b) + flareLuminance;
  // Lighter over darker, from 1 to 21; e.g. white on black gives 1.05 / 0.05 = 21.
  return std::max(la, lb) / std::min(la, lb);
}

std::uint32_t meanColor(std::uint32_t a, std::uint32_t b) {
  std::uint32_t mean = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Averages blue, green and red byte by byte, rounding down; the top byte stays 0.
    mean |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  }
  return mean;
}

// max(x bearing + width, x advance) of the text's extents with the current font.
double textWidth(cairo_t* cr, std::wstring_view text) {
  const std::string utf8 = decodedUtf8(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, utf8.c_str(), &extents);
  return std::max(extents.x_bearing + extents.width, extents.x_advance);
}

}  // namespace

double luminance(std::uint32_t color) {
  // The Rec. 709 weights WCAG 2 uses; each shift brings red, green or blue into the low byte.
  return 0.2126 * linearChannel(color >> 16) + 0.7152 * linearChannel(color >> 8) +
         0.0722 * linearChannel(color);
}

std::uint32_t readableAccent(std::uint32_t color, CanvasColors colors, double minimumContrast) {
  if (contrast(color, colors.background) >= minimumContrast) return color;
  // The mean lies between accent and foreground and is tried before giving up the accent
  // altogether.
  const std::uint32_t mean = meanColor(color, colors.foreground);
  if (contrast(mean, colors.background) >= minimumContrast) return mean;
  return colors.foreground;
}

std::string decodedUtf8(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const wchar_t wide : text) {
    // Only the low byte of each wide character is kept and read as a Latin-1 code point; bytes
    // 0x80 and up take two UTF-8 bytes, e.g. 0xE9 gives 0xC3 0xA9.
    const auto b = static_cast<unsigned char>(static_cast<std::uint32_t>(wide) & 0xFF);
    if (b < 0x80) {
      utf8.push_back(static_cast<char>(b));
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return utf8;
}

std::wstring_view fitCaption(cairo_t* cr, std::wstring_view text, int width, bool keepEnd) {
  if (text.empty() || width <= 0) return {};
  std::wstring_view candidate = text;
  // Raw text keeps only its newest 40 characters before any measuring.
  if (keepEnd && candidate.size() > rawCaptionLimit) {
    candidate = candidate.substr(candidate.size() - rawCaptionLimit);
  }
  const auto part = [&](std::size_t length) {
    return keepEnd ? candidate.substr(candidate.size() - length) : candidate.substr(0, length);
  };
  // The whole candidate fits, so no search is needed.
  if (textWidth(cr, candidate) <= width) return candidate;
  if (candidate.size() == 1) return {};
  std::size_t fits = 0;
  std::size_t fails = candidate.size();
  // Binary search where `fits` always fits (0 trivially) and `fails` is always too wide; it
  // measures about log2 of the length times, e.g. 6 for 40 characters.
  while (fails - fits > 1) {
    const std::size_t u = fits + (fails - fits) / 2;
    if (textWidth(cr, part(u)) <= width) {
      fits = u;
    } else {
      fails = u;
    }
  }
  // Zero means even one character is too wide.
  return fits == 0 ? std::wstring_view{} : part(fits);
}

std::wstring_view bandmapCaption(const Channel& channel, BandmapLabelMode mode) {
  const std::wstring* text = &channel.text;
  if (mode == BandmapLabelMode::AllCalls) text = &channel.recentCalls;
  if (mode == BandmapLabelMode::VerifiedCalls) text = &channel.verifiedCalls;
  // Any mode falls back to the qrl when its text is empty; an empty qrl then gives an empty
  // caption, which label placement treats as no reason for a label.
  return text->empty() ? std::wstring_view(channel.qrl) : std::wstring_view(*text);
}

const char* channelStateName(keyloom_state state) {
  switch (state) {
    case 0:
      return N_("Acquiring");
    case 1:
      return N_("Paused");
    case 2:
      return N_("Decoding");
    case 3:
      return N_("Locked · paused");
    case 4:
      return N_("Locked · decoding");
    default:
      return N_("Unknown");
  }
}

}  // namespace kestrune
