/*
 * Builds the XML spectrum datagram text from one band-scope row. spectrumEdges turns the baseband
 * band into RF edges, spectrumName shortens and escapes the source name, and spectrumLevel maps
 * each scope value onto 0..130. spectrumDatagram joins the fixed markup fragments with these
 * values, resampling the row to 256 comma-separated levels that always run from low to high RF.
 */
#include "network/spectrum_datagram.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "network/cluster_text.h"
#include "text/integer_text.h"
#include "text/kilohertz_text.h"

namespace kestrune {
namespace {

// The row is resampled to this many levels whatever scopePoints is.
constexpr int dataCount = 256;
constexpr int lastPoint = static_cast<int>(scopePoints) - 1;
constexpr int lastValue = dataCount - 1;
// 1.0 maps to 130, and larger values clip to the same level.
constexpr float fullScale = 130.0F;
constexpr int fullScaleLevel = 130;
constexpr std::size_t nameLimit = 64;
constexpr int edgeDecimals = 3;

constexpr std::string_view head =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Spectrum><app>Kestrune</app><Name>";
constexpr std::string_view afterName = "</Name><LowScopeFrequency>";
constexpr std::string_view afterLow = "</LowScopeFrequency><HighScopeFrequency>";
constexpr std::string_view afterHigh =
    "</HighScopeFrequency><ScalingFactor>0.5</ScalingFactor><DataCount>";
constexpr std::string_view afterCount = "</DataCount><SpectrumData>";
constexpr std::string_view tail = "</SpectrumData></Spectrum>";

// A UTF-8 continuation byte has its top two bits set to 10.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

SpectrumEdges spectrumEdges(const ReceiverBand& band, RadioHz dialHz, int direction) {
  // 64-bit products: a band edge times any direction value cannot overflow.
  const long long sign = direction;
  // Example: band 300..3000 Hz on a 14,070,000 Hz dial with direction 1 gives edges
  // 14,070,300..14,073,000.
  if (direction > 0) return {dialHz + sign * band.lo, dialHz + sign * band.hi};
  // Direction 0 counts as -1. For non-positive directions hi and lo swap so lowHz stays the lower
  // edge: the same band with direction -1 gives 14,067,000..14,069,700.
  const long long mirrored = direction == 0 ? -1 : sign;
  return {dialHz + mirrored * band.hi, dialHz + mirrored * band.lo};
}

int spectrumLevel(float point) {
  if (std::isnan(point) || point < 0.0F) return 0;
  if (point > 1.0F) return fullScaleLevel;
  // Example: 0.5 gives lround(65.0) = 65.
  return static_cast<int>(std::lround(point * fullScale));
}

std::string spectrumName(const std::string& name) {
  std::size_t length = std::min(name.size(), nameLimit);
  // When cutting, the cut point backs up while the first dropped byte is a continuation byte, so a
  // sequence straddling byte 64 is dropped whole.
  if (length < name.size()) {
    while (length > 0 && continuationByte(name[length])) --length;
  }
  // Control bytes are blanked before escaping, so the escapes added below stay intact.
  const std::string blanked = blankControlBytes(name.substr(0, length));
  std::string text;
  for (const char c : blanked) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      default:
        text += c;
        break;
    }
  }
  return text;
}

std::optional<std::string> spectrumDatagram(const ScopeRow& bins, const ReceiverBand& band,
                                            RadioHz dialHz, int direction,
                                            const std::string& name) {
  const SpectrumEdges edges = spectrumEdges(band, dialHz, direction);
  // Example: a mirrored band whose upper edge exceeds the dial gives a non-positive low edge and
  // no datagram.
  if (edges.lowHz <= 0) return std::nullopt;

  std::string text(head);
  text += spectrumName(name);
  text += afterName;
  text += kilohertzText(edges.lowHz, edgeDecimals);
  text += afterLow;
  text += kilohertzText(edges.highHz, edgeDecimals);
  text += afterHigh;
  text += integerText(dataCount);
  text += afterCount;
  for (int k = 0; k < dataCount; ++k) {
    // Maps k in 0..255 onto points 0..lastPoint with truncating division; k=0 reads point 0 and
    // k=255 reads lastPoint. For a non-positive direction the row is read backwards so that levels
    // still ascend in RF.
    const int point =
        direction > 0 ? k * lastPoint / lastValue : (lastValue - k) * lastPoint / lastValue;
    if (k > 0) text += ',';
    text += integerText(spectrumLevel(bins[static_cast<std::size_t>(point)]));
  }
  text += tail;
  return text;
}

}  // namespace kestrune
