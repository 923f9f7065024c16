// What the bandmap's labels show, as the main window's label menu and frequency model decide it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace kestrune {

// Which text of a channel is its caption.
enum class BandmapLabelMode : std::int32_t {
  VerifiedCalls = 0,  // "Verified Calls": the channel's verifiedCalls
  AllCalls = 1,       // "All Calls": the channel's recentCalls
  RawText = 2,        // "Raw Text": the channel's decoded text
};

struct BandmapLabelOptions {
  BandmapLabelMode mode = BandmapLabelMode::RawText;  // RawText whenever filtering is off
  bool show599 = false;  // badge on channels that decoded a signal report
  // {low, high} offsets in Hz of the CW segment at the current dial (the whole band while
  // CW-only decoding is off); absent without a dial or when no segment overlaps the band.
  std::optional<std::pair<int, int>> cwSegment;
  // The decoder's {low, high} range in Hz, present only while CW-only decoding is on.
  std::optional<std::pair<int, int>> decodeRange;
  // Offset of the frequency pin when it lies inside the receiver coverage.
  std::optional<int> pinnedOffset;

  bool operator==(const BandmapLabelOptions&) const = default;
};

}  // namespace kestrune
