/*
 * Turns the label menu's choices, the current frequency frame and the settings into one
 * BandmapLabelOptions value, with no state of its own, so every caller given the same snapshot
 * gets the same options.
 */
#include "cairo_display/label_options.h"

#include "settings/receiver_bands.h"

namespace kestrune {

BandmapLabelOptions labelOptions(const BandmapLabelChoice& choice,
                                 const BandmapFrequencyFrame& frame, const AppSettings& settings) {
  BandmapLabelOptions options;
  // With filtering off the chosen mode is ignored and every label falls back to raw text.
  options.mode = choice.filterLabels ? choice.labelMode : BandmapLabelMode::RawText;
  options.show599 = choice.show599;
  // The radio frequency of offset 0 is the dial the CW segment is looked up at.
  if (frame.radio.hasRadioFrequency()) {
    options.cwSegment = cwDecodeRange(filterBand(settings, frame.coverage), frame.radio.origin,
                                      frame.radio.direction, settings.misc);
  }
  if (settings.misc.cwOnly) options.decodeRange = frame.decoderRange;
  // A pin outside the half-open coverage lo..hi is dropped, so the options never carry an offset
  // the receiver does not cover.
  if (frame.pinnedOffset && *frame.pinnedOffset >= frame.coverage.lo &&
      *frame.pinnedOffset < frame.coverage.hi) {
    options.pinnedOffset = frame.pinnedOffset;
  }
  return options;
}

}  // namespace kestrune
