/*
 * Decides, after each change, which decoder channel a frequency pin follows and its status,
 * locking or releasing the decoder through DecoderPinning. Guards check the generation, the
 * receiver, the RF reference and the decoder range first. Then the bound channel is kept, a single
 * nearby decoding channel is locked, or the decoder is locked at the pin offset.
 */
#include "main_logic/selection_pin_binding.h"

#include <cstdlib>

#include "main_logic/selection_follow.h"

namespace kestrune {
namespace {

void release(FrequencyPin& pin, DecoderPinning& decoder) {
  decoder.unpinDecoder();
  pin.finishSegment();
  pin.decoderId = 0;
}

bool near(const Channel& channel, int offset) {
  return std::llabs(static_cast<long long>(channel.frequency) - offset) <= nearbySignalHz;
}

// Locks the decoder on `hz`; a new channel there starts a new segment.
std::uint64_t lockAt(FrequencyPin& pin, int hz, DecoderPinning& decoder) {
  const std::uint64_t id = decoder.pinDecoder(hz);
  if (id != 0 && id != pin.decoderId) {
    pin.finishSegment();
    pin.decoderId = id;
  }
  return id;
}

}  // namespace

void bindFrequencyPin(FrequencyPin& pin, const std::vector<Channel>& channels,
                      const PinBindingContext& context, DecoderPinning& decoder) {
  // decoderId belongs to one generation, so on a change the segment is finished and the per-id
  // texts and the lock are cleared.
  if (pin.generation != context.generation) {
    pin.finishSegment();
    pin.given.clear();
    pin.decoderId = 0;
    pin.generation = context.generation;
  }
  // The pin's radio frequency is set once, and only while the mode is the pin's own.
  if (pin.rfHz == 0 && pin.mode == context.mode)
    pin.rfHz = context.frame.radioFrequency(pin.offset);
  pin.status = PinStatus::WaitingForSignal;
  if (!context.receiverRunning || context.blind) return;
  if (context.vfoFollow && !context.frame.hasRadioFrequency()) {
    pin.status = PinStatus::WaitingForRfReference;
    return;
  }
  const std::optional<int> off = context.pinnedOffset;
  const auto& range = context.decoderRange;
  if (!off || !range || *off < range->first || *off >= range->second) {
    release(pin, decoder);
    pin.status = PinStatus::OutsideDecodingRange;
    return;
  }
  if (context.vfoFollow) pin.offset = *off;

  const Channel* bound = nullptr;
  const Channel* candidate = nullptr;
  int candidates = 0;
  for (const Channel& channel : channels) {
    if (pin.decoderId != 0 && channel.id == pin.decoderId) bound = &channel;
    if (near(channel, *off) && decodingState(channel.state)) {
      candidate = &channel;
      ++candidates;
    }
  }

  // A bound channel more than nearbySignalHz away is released; one still near updates the current
  // segment, and new empty text does not replace earlier text.
  if (bound && !near(*bound, *off)) {
    release(pin, decoder);
    bound = nullptr;
  } else if (bound) {
    if (!pin.current || !bound->text.empty()) pin.current = *bound;
    if (decodingState(bound->state)) {
      pin.status = PinStatus::Decoding;
      return;
    }
  }

  // Two or more candidates lock nothing; with none and no bound channel, the decoder is locked at
  // the pin offset itself.
  if (candidates > 1) {
    pin.status = PinStatus::MultipleNearbySignals;
  } else if (candidates == 1) {
    const std::uint64_t id = lockAt(pin, candidate->frequency, decoder);
    if (id != 0 && candidate->id == id) {
      pin.current = *candidate;
      pin.status = PinStatus::Decoding;
    }
  } else if (!bound) {
    lockAt(pin, *off, decoder);
  }
}

}  // namespace kestrune
