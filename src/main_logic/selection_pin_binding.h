// Binding a frequency pin to the decoder after every change of the channel list, the dial or the
// receiver: which decoder channel it follows, which segment is being decoded and its status.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app_info/radio_frame.h"
#include "main_logic/selection_pin.h"
#include "receiver_records/channel.h"
#include "settings/app_settings.h"

namespace kestrune {

// The receiver's decoder lock on one frequency.
class DecoderPinning {
 public:
  virtual ~DecoderPinning() = default;
  // Locks the decoder channel at `hz`; its id, or 0 when none could be locked.
  virtual std::uint64_t pinDecoder(int hz) = 0;
  virtual void unpinDecoder() = 0;
};

struct PinBindingContext {
  std::uint64_t generation = 0;             // the receiver's
  ReceiverMode mode = ReceiverMode::Audio;  // the mode setting
  RadioFrame frame;
  std::optional<int> pinnedOffset;
  std::optional<std::pair<int, int>> decoderRange;  // [low, high) Hz
  bool receiverRunning = false;                     // an input is open
  bool blind = false;
  bool vfoFollow = false;
};

void bindFrequencyPin(FrequencyPin& pin, const std::vector<Channel>& channels,
                      const PinBindingContext& context, DecoderPinning& decoder);

}  // namespace kestrune
