/*
 * Counts input frames to tell when a 75 ms channel read falls due, and formats one read's channels
 * as a single line. The cumulative frame count, not each block alone, decides when a read is due,
 * so blocks of any size keep the same pace.
 */
#include "channel_reads.h"

#include <cstdio>

namespace kestrune::bench {

bool ChannelReadClock::advance(std::uint64_t frames) {
  constexpr std::uint64_t millisecondsPerSecond = 1000;
  fed_ += frames;
  // Counts the reads due so far. At 48000 Hz, 3600 frames make one read: after a first 4096-frame
  // block, due = 4096000 / 3600000 = 1. A block that spans two reads still returns true only once.
  const std::uint64_t due = fed_ * millisecondsPerSecond / (channelReadMilliseconds * sampleRate_);
  if (due == reads_) return false;
  reads_ = due;
  return true;
}

double ChannelReadClock::seconds() const {
  return static_cast<double>(fed_) / static_cast<double>(sampleRate_);
}

std::string formatChannelRead(double seconds, std::span<const keyloom_channel> channels) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %zu", seconds, channels.size());
  std::string line = text;
  for (const keyloom_channel& channel : channels) {
    std::snprintf(text, sizeof text, " %llu:%.1f:%.1f", static_cast<unsigned long long>(channel.id),
                  channel.frequency_hz, channel.snr_db);
    line += text;
  }
  return line;
}

}  // namespace kestrune::bench
