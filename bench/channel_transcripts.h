// Every channel's committed text over a whole recording. The decoder keeps only the channels
// that are alive and only the newest characters of each; collected after every block, a channel
// that stopped long before the end of the file keeps all its text.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kestrune::bench {

class ChannelTranscripts {
 public:
  // Takes the committed characters each current channel shows now; call it after every block
  // and after the flush.
  void update(const KeyloomDecoder& decoder);

  // One report a channel that produced text, in ascending frequency, with the frequency, speed
  // and SNR it had when last seen.
  std::vector<ChannelReport> reports() const;

 private:
  struct Transcript {
    ChannelReport last;
    std::vector<keyloom_character> characters;  // committed, in ascending position
  };

  std::map<std::uint64_t, Transcript> channels_;  // by channel id
};

}  // namespace kestrune::bench
