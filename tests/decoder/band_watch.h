// A band decoded through the public interface while a watcher reads, after every block, what an
// operator's program would see: the channels, the words each one reads, and the gaps in reception
// the decoder recorded. What the watch keeps is what tests of a receiver that goes quiet judge.
#pragma once

#include "keyloom.h"
#include "test_signal/signal_mix.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kestrune::decoder_test {

struct SeenChannel {
  std::uint64_t id;
  float hz;
  std::uint64_t createdFrame;  // the band frame its slot was started in
};

// A gap in reception as the decoder recorded it, in band frames; an open one lasts to the frame
// last watched.
struct SeenGap {
  std::uint64_t first;
  std::uint64_t last;
  bool silent;  // nothing was heard in it; false: the band came up out of a quiet there
};

// Two channels close together, as first seen.
struct ChannelPair {
  SeenChannel lower;
  SeenChannel upper;
  std::uint64_t frame;
};

// A word read whole and clean: closed by a blank and by a later committed character or silence,
// committed, and not marked as cut by a gap in reception.
struct FirmWord {
  std::uint64_t id;
  float hz;
  std::uint64_t frame;  // when first seen
  std::string context;  // the channel's text around it then
};

// A channel that read characters, with the last text it showed.
struct ReadChannel {
  SeenChannel channel;
  std::uint64_t characters;
  std::string text;
};

// A channel's signal-to-noise ratio as read after a block.
struct SnrReading {
  float db = -INFINITY;
  std::uint64_t id = 0;
  float hz = 0.0f;
  std::uint64_t frame = 0;
};

struct BandWatch {
  double hopSeconds = 0.0;
  std::uint64_t hop = 0;  // samples
  std::vector<SeenChannel> channels;
  std::vector<SeenGap> gaps;
  // After each block: the band frame reached and, for each watched frequency, the id of the
  // channel there (0: none).
  std::vector<std::uint64_t> blockFrames;
  std::vector<std::vector<std::uint64_t>> idsAt;
  std::vector<ChannelPair> closePairs;
  std::map<std::string, FirmWord> firmWords;
  std::vector<ReadChannel> centreReads;  // channels near the I/Q centre that read characters
  std::vector<float> snrsAt;  // after the flush, the channel at each watched frequency (NaN: none)
  std::vector<float> highestAt;  // the channel at each watched frequency, after any block
  SnrReading highest;            // of any channel after any block
};

struct WatchSetup {
  std::vector<double> watchedHz;  // where the stations are
  double closeHz;                 // channels this near one another count as a close pair
  double centreHz;                // channels this near 0 Hz count as read from the I/Q centre
};

// Decodes the mix with the decoder, watching it after every block.
BandWatch watchDecoding(keyloom_decoder* decoder, const test_signal::Mix& mix,
                        const WatchSetup& setup);

}  // namespace kestrune::decoder_test
