/*
 * Holds the Callsigns window's rules over its rows: their order, the text of their frequency
 * column, and the check that an activated row still leads to a live channel.
 */
#include "main_logic/tool_windows.h"

#include <algorithm>

#include "text/utf16_order.h"

namespace kestrune {

void sortPresence(std::vector<CallsignPresence>& rows) {
  std::sort(rows.begin(), rows.end(), [](const CallsignPresence& a, const CallsignPresence& b) {
    // A row without a radio frequency holds 0 there, so it sorts before every row that has one.
    if (a.rfHz != b.rfHz) return a.rfHz < b.rfHz;
    if (a.offset != b.offset) return a.offset < b.offset;
    return utf16Less(a.call, b.call);
  });
}

std::wstring presenceFrequencyText(const CallsignPresence& row) {
  return std::to_wstring(row.rfHz >= 1 ? row.rfHz : static_cast<RadioHz>(row.offset));
}

std::optional<std::uint64_t> activatedChannel(const std::vector<CallsignPresence>& rows,
                                              std::uint64_t sequence, std::uint64_t generation,
                                              const std::vector<Channel>& channels) {
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const CallsignPresence& r) { return r.sequence == sequence; });
  // A row from an earlier generation is refused even when its channel id exists now, since a
  // restarted decoder numbers its channels anew.
  if (row == rows.end() || row->generation != generation) return std::nullopt;
  const bool live = std::any_of(channels.begin(), channels.end(),
                                [&](const Channel& c) { return c.id == row->channelId; });
  if (!live) return std::nullopt;
  return row->channelId;
}

}  // namespace kestrune
