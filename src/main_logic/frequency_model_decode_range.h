// Keeps the running decoder's range in step with the radio origin: after anything that may
// move the origin or the range, the decoder is retuned (an I/Q decoder keeps its channels when
// the signals only moved inside the band), rebuilt, or reset.
#pragma once

#include <cstdint>
#include <optional>

#include "main_logic/frequency_model_rules.h"
#include "receiver/receiver.h"

namespace kestrune {

// Whether a decoder reset is asked for regardless of how the origin moved.
enum class DecoderReset { IfOriginMoved, Always };

// What re-ranging means for the decoder, before it is done.
struct DecodeRangePlan {
  std::optional<std::pair<int, int>> range;  // empty: no decoder
  int channelLimit = 0;
  RadioHz shiftHz = 0;  // by how much the signals moved inside the I/Q band
  bool reset = false;   // clear the channels unless the decoder is rebuilt anyway
};

bool receiverRunning(const Receiver& receiver);

// `previousOrigin` is the origin from before the change (empty: unknown, then only an asked
// reset resets). `radio` describes the state after the change.
DecodeRangePlan planDecodeRange(const RadioSnapshot& radio, std::optional<RadioHz> previousOrigin,
                                DecoderReset reset);

// Reconfigures a running receiver's decoder by the plan; a stopped receiver is left alone.
// True when its channels changed (created, deleted, retuned or reset), so that the caller
// refreshes the channel list and the overlay. The receiver's errors pass through.
bool applyDecodeRange(Receiver& receiver, const RadioSnapshot& radio,
                      std::optional<RadioHz> previousOrigin, DecoderReset reset);

}  // namespace kestrune
