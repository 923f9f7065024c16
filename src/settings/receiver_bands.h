// The numbers the receiver, the displays and the decoder take from the settings: the band of
// baseband offsets listened to, the part of it inside the region's CW segment, and the number of
// decoder channels. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "settings/app_settings.h"

namespace kestrune {

// The band an I/Q input at `sampleRate` Hz covers: +-sampleRate/2 (halves truncated toward
// zero), with the first of 1, 2 and 5 times a power of ten from 1000 Hz that is at least a tenth
// of the rate as its label step. A rate of 0 gives {0, 0, 1000}.
ReceiverBand iqBand(int sampleRate);

// The whole band of the configured input: the audio range (narrowed to the audio filter) in
// the audio modes, +-sampleRate/2 in the I/Q modes.
ReceiverBand filterBand(const AppSettings& settings);

// `band` narrowed to the audio filter in an audio mode with a filter; otherwise `band` itself.
// The result is empty (lo not below hi) when the filter lies outside the band.
ReceiverBand filterBand(const AppSettings& settings, ReceiverBand band);

// The {low, high} baseband offsets of the first CW segment of the region that overlaps `band`
// by at least 200 Hz, or the band's own edges when CW-only decoding is off or the dial is 0
// (unknown). `dialHz` is the radio frequency at offset 0; `direction` is +1 when offsets grow
// with radio frequency and -1 when they run the other way. Empty when no segment qualifies.
std::optional<std::pair<int, int>> cwDecodeRange(ReceiverBand band, std::int64_t dialHz,
                                                 int direction, MiscSettings misc);

// The number of decoder channels for `hardwareThreads` processor threads (0 = not known).
int decoderLimit(MiscSettings misc, unsigned hardwareThreads);

// The number of decoder channels on this machine.
int decoderLimit(MiscSettings misc);

}  // namespace kestrune
