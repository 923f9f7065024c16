/*
 * Sorts the Callsigns rows and maps an activated row back to a live channel. Rows order by RF
 * frequency, then by offset, then by call, and calls compare in UTF-16 code-unit order. A row's
 * frequency text falls back to its offset when it has no RF frequency. Activation needs the row's
 * generation to match and its channel id to still be in the channel list.
 */
#include "wx_main/callsign_rows.h"

#include <algorithm>

namespace kestrune {
namespace {

// The first UTF-16 code unit of a character: characters beyond the basic plane sort by their
// high surrogate, below U+E000.
char32_t firstUtf16Unit(wchar_t c) {
  const auto code = static_cast<char32_t>(c);
  // Example: U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D, which sorts below U+E000 yet above
  // U+D7FF.
  return code < 0x10000 ? code : 0xD800 + ((code - 0x10000) >> 10);
}

bool utf16Less(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) {
                                        const char32_t ux = firstUtf16Unit(x);
                                        const char32_t uy = firstUtf16Unit(y);
                                        // Characters with equal first units, such as two beyond
                                        // the basic plane that share a high surrogate, fall back
                                        // to full code point order.
                                        return ux != uy ? ux < uy
                                                        : static_cast<char32_t>(x) <
                                                              static_cast<char32_t>(y);
                                      });
}

}  // namespace

void sortPresence(std::vector<CallsignPresence>& rows) {
  std::sort(rows.begin(), rows.end(), [](const CallsignPresence& a, const CallsignPresence& b) {
    if (a.rfHz != b.rfHz) return a.rfHz < b.rfHz;
    if (a.offset != b.offset) return a.offset < b.offset;
    return utf16Less(a.call, b.call);
  });
}

std::wstring presenceFrequencyText(const CallsignPresence& row) {
  // An rfHz of zero or less shows the offset instead.
  return std::to_wstring(row.rfHz >= 1 ? row.rfHz : static_cast<long long>(row.offset));
}

std::optional<std::uint64_t> activatedChannel(const std::vector<CallsignPresence>& rows,
                                              std::uint64_t sequence, std::uint64_t generation,
                                              const std::vector<Channel>& channels) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const CallsignPresence& r) {
    return r.sequence == sequence;
  });
  // A row from an earlier generation is refused even when its sequence matches.
  if (row == rows.end() || row->generation != generation) return std::nullopt;
  const bool live = std::any_of(channels.begin(), channels.end(),
                                [&](const Channel& c) { return c.id == row->channelId; });
  if (!live) return std::nullopt;
  return row->channelId;
}

}  // namespace kestrune
