// What a TCI session knows of its receiver: the server's READY, the tuning the server reported
// and the samples buffered from its stream frames. Fed with parsed commands and whole frames;
// no I/O, so the protocol's rules are tested apart from the connection.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tci/tci_sample_ring.h"
#include "tci/tci_session_setup.h"
#include "tci/tci_text_protocol.h"

namespace kestrune {

enum class TciCommandEffect {
  None,
  FirstReady,  // the server's first READY: a stream session now sends its start commands
};

enum class TciFrameOutcome {
  Accepted,         // samples appended (older ones may have been dropped to make room)
  Dropped,          // the frame did not fit the session; nothing changed
  UnsupportedRate,  // a rate outside the stream's table; the session has failed
  RateChanged,      // an audio stream changed its rate; the session has failed
};

class TciReceiverState {
 public:
  explicit TciReceiverState(TciSessionSetup setup);

  const TciSessionSetup& setup() const { return setup_; }

  // Applies one command of a text message: READY, AUDIO_STREAM_CHANNELS and the tuning
  // replies of this session's receiver; anything else is ignored.
  TciCommandEffect readCommand(const TciCommand& command);

  // Applies a MODULATION, DDS or VFO reply given its upper-cased name and argument text.
  void readTuning(std::string_view name, std::string_view arguments);

  // Checks one binary message against the session and the rate rules and buffers its samples,
  // keeping at most a quarter second (a larger packet is still kept whole). Allocates nothing.
  TciFrameOutcome readSamples(std::span<const std::uint8_t> message);

  // Moves up to `frames` whole frames (interleaved I, Q for I/Q) from the front of the buffer
  // into `destination`; returns the frames moved, 0 when less than one frame is buffered.
  std::uint64_t read(std::int16_t* destination, std::uint64_t frames);

  // A spot-only session is ready once READY arrived; a stream session once a frame was
  // accepted and, for I/Q, the DDS centre is known.
  bool ready() const;

  bool readySeen() const { return readySeen_; }
  RadioHz centerHz() const { return centerHz_; }
  RadioHz dialHz() const { return dialHz_; }
  const std::string& modulation() const { return modulation_; }
  std::int32_t sampleRate() const { return sampleRate_; }
  std::uint64_t tuningRevision() const { return tuningRevision_; }
  std::int32_t audioChannels() const { return setup_.audioChannels; }
  std::size_t bufferedValues() const { return samples_.size(); }

 private:
  // Drops every buffered value: what follows belongs to a new tuning.
  void clearBuffer();
  TciFrameOutcome checkRate(std::uint32_t rate);

  TciSessionSetup setup_;
  TciSampleRing samples_;
  RadioHz centerHz_ = 0;
  RadioHz dialHz_ = 0;
  std::string modulation_;
  std::int32_t sampleRate_ = 0;
  std::uint64_t tuningRevision_ = 0;
  bool readySeen_ = false;
};

}  // namespace kestrune
