// The band scope: a compact line plot of signal power across the receiver's band, and the hit
// tests that turn a pointer position back into a frequency or a signal with the same geometry.
// Stateless; the caller fills the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "cairo_display/canvas_colors.h"
#include "receiver_records/channel.h"
#include "receiver_records/scope_row.h"
#include "settings/app_settings.h"

namespace kestrune {

// Draws grid, frequency labels, the trace (only while `running`) and the marker at `marker` Hz
// on a w x h chart; nothing below 45 x 40. `view`, when given, limits the plot to its lo..hi.
void paintBandScope(cairo_t* cr, int w, int h, ReceiverBand band, const ScopeRow& spectrum,
                    std::optional<int> marker, bool running, CanvasColors colors,
                    std::optional<ReceiverBand> view);

// The offset in Hz under point (x, y); empty outside the plot.
std::optional<int> bandScopeFrequencyAt(int w, int h, int x, int y, ReceiverBand band,
                                        std::optional<ReceiverBand> view);

// The id of the channel nearest to x within 8 pixels; 0 for none or outside the plot.
std::uint64_t bandScopeChannelAt(int w, int h, int x, int y, ReceiverBand band,
                                 const std::vector<Channel>& channels,
                                 std::optional<ReceiverBand> view);

// Decimal text of `hz` ("-" for negative values); with `plus`, "+" before positive values.
std::string frequency(int hz, bool plus);

}  // namespace kestrune
