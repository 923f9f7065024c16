/*
 * Plans a decoder range from a radio snapshot and applies it to a running receiver, resetting the
 * decoder when asked or when the radio origin moved.
 */
#include "main_logic/frequency_model_decode_range.h"

#include "settings/receiver_bands.h"

namespace kestrune {

bool receiverRunning(const Receiver& receiver) { return receiver.stream || receiver.capture; }

DecodeRangePlan planDecodeRange(const RadioSnapshot& radio, std::optional<RadioHz> previousOrigin,
                                DecoderReset reset) {
  DecodeRangePlan plan{.range = decoderRange(radio),
                       .channelLimit = decoderLimit(radio.settings.misc),
                       .shiftHz = 0,
                       .reset = reset == DecoderReset::Always};
  // Example: origin moving from 7,030,000 Hz to 7,025,000 Hz in an I/Q mode resets with a shift of
  // 5,000 Hz; in an audio mode the shift stays 0.
  if (reset == DecoderReset::IfOriginMoved && previousOrigin) {
    const RadioHz origin = rfOrigin(radio);
    plan.reset = *previousOrigin != origin;
    // An I/Q decoder can follow the signals across a new centre; an audio one cannot.
    if (*previousOrigin != 0 && origin != 0 && !audioMode(radio.settings.mode)) {
      plan.shiftHz = *previousOrigin - origin;
    }
  }
  return plan;
}

bool applyDecodeRange(Receiver& receiver, const RadioSnapshot& radio,
                      std::optional<RadioHz> previousOrigin, DecoderReset reset) {
  // A stopped receiver is left alone and reports no change.
  if (!receiverRunning(receiver)) return false;
  const DecodeRangePlan plan = planDecodeRange(radio, previousOrigin, reset);
  const bool changed = receiver.configureDecoder(plan.range, plan.channelLimit, plan.shiftHz);
  // The separate reset runs only when configureDecoder reports no change; either one counts as a
  // change.
  if (!changed && plan.reset) receiver.reset();
  return changed || plan.reset;
}

}  // namespace kestrune
