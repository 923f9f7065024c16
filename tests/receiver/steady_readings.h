// A receiver fed from a capture and read as the main window reads it: the channel list after
// every 75 ms of signal, so that words the decoder is still building are read too.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "receiver/receiver.h"

namespace kestrune {

struct Reading {
  double seconds = 0.0;  // signal time at the reading
  std::vector<Channel> channels;
};

struct SteadyInput {
  ReceiverMode mode = ReceiverMode::Audio;
  int rate = 48000;
  int channels = 1;  // interleaved sample channels: 2 for I/Q
  std::pair<int, int> decodeRange{200, 1500};
};

// Plays `samples` (interleaved frames) into a receiver and reads its channel list after every
// 75 ms of signal.
std::vector<Reading> readSteadily(const std::vector<std::int16_t>& samples,
                                  const SteadyInput& input = {});

}  // namespace kestrune
