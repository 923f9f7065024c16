// The N1MM Logger+ "Spectrum" XML document made from one band-scope row. Pure; formatted in the
// classic "C" locale.
#pragma once

#include <optional>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "receiver_records/scope_row.h"
#include "settings/app_settings.h"

namespace kestrune {

struct SpectrumEdges {
  RadioHz lowHz = 0;
  RadioHz highHz = 0;
};

// RF edges of the band for a dial at baseband offset 0; `direction` > 0 when RF = dial + offset,
// otherwise RF = dial - offset.
SpectrumEdges spectrumEdges(const ReceiverBand& band, RadioHz dialHz, int direction);

// One scope level (nominally 0..1) as N1MM's 0..130 scale; NaN counts as no signal.
int spectrumLevel(float point);

// The source name as it goes into the document: at most 64 bytes (never cutting a UTF-8
// sequence), control bytes blanked, XML markup escaped.
std::string spectrumName(const std::string& name);

// The whole datagram text, or nothing when the low RF edge is not above 0 Hz.
std::optional<std::string> spectrumDatagram(const ScopeRow& bins, const ReceiverBand& band,
                                            RadioHz dialHz, int direction, const std::string& name);

}  // namespace kestrune
