// A busy band for the display benchmarks: `count` channels 8 rows apart from the top of the
// view, with long texts, callsigns, every channel state and some 599 reports.
#pragma once

#include <cstdint>
#include <vector>

#include "cairo_display/bandmap_layout.h"
#include "receiver_records/channel.h"

namespace kestrune {

inline std::vector<Channel> labelledBand(const BandmapLayout& layout, int count) {
  std::vector<Channel> channels;
  const wchar_t* texts[] = {L"CQ CQ DE DL1ABC DL1ABC PSE K ", L"TNX FER QSO 73 ES GL DE G4XYZ ",
                            L"UR RST 599 5NN TU QRZ? ", L"TEST OK2XX OK2XX TEST "};
  for (int i = 0; i < count; ++i) {
    Channel c;
    c.id = static_cast<std::uint64_t>(i + 1);
    c.frequency = layout.view.hzAt(layout.view.top + 4 + i * 8);
    for (int r = 0; r < 3; ++r) c.text += texts[i % 4];  // longer than the 40 shown
    c.spans = {{16, 6}, {60, 5}};
    c.state = i % 5;
    c.reportHeard = i % 7 == 0;
    c.verifiedCalls = L"DL1ABC";
    c.recentCalls = L"DL1ABC G4XYZ";
    channels.push_back(c);
  }
  return channels;
}

}  // namespace kestrune
