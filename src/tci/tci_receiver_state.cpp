/*
 * Keeps a TCI session's view of the server. Text commands set READY, the audio channel count and
 * the tuning. Binary frames are checked by readTciFrameLayout and checkRate, then their samples
 * are converted to 16 bits and pushed into the ring. Each tuning change that makes buffered
 * samples stale clears the ring and raises the tuning revision. The ring is sized once from the
 * setup, so readSamples only trims and pushes.
 */
#include "tci/tci_receiver_state.h"

#include <algorithm>
#include <array>

#include "app_info/tci_sample_rates.h"
#include "tci/tci_stream_frame.h"

namespace kestrune {
namespace {

constexpr std::string_view readyName = "READY";
constexpr std::string_view audioChannelsName = "AUDIO_STREAM_CHANNELS";
constexpr std::string_view modulationName = "MODULATION";
constexpr std::string_view ddsName = "DDS";
constexpr std::string_view vfoName = "VFO";

// Cast once to the frame header's unsigned rate type, so checkRate and ringCapacity compare
// without sign conversion.
constexpr auto lowestIqRate = static_cast<std::uint32_t>(tciIqLowestStreamRate);
constexpr auto highestIqRate = static_cast<std::uint32_t>(tciIqHighestStreamRate);
// The last entry of the audio rate table serves as the highest audio rate.
constexpr auto highestAudioRate = static_cast<std::uint32_t>(tciAfSampleRates.back());
// The buffer holds at most this fraction of a second.
constexpr std::uint32_t bufferedPerSecond = 4;
// The most values one frame can bring: its largest payload in the smallest samples.
constexpr std::size_t largestFrameValues = tciFixedPayloadBytes / 2;

std::uint64_t valuesPerFrame(const TciSessionSetup& setup) { return setup.iq ? 2 : 1; }

// Room for a quarter second at the highest rate the session can accept, or for one frame of the
// largest size if that is more.
std::size_t ringCapacity(const TciSessionSetup& setup) {
  // A spot-only session never buffers samples, so its ring gets no storage and push does nothing.
  if (setup.spotOnly()) return 0;
  const std::uint32_t highestRate = setup.iq ? highestIqRate : highestAudioRate;
  // For example, a highest I/Q rate of 192000 would give 192000 / 4 * 2 = 96000 values.
  return std::max<std::size_t>(highestRate / bufferedPerSecond * valuesPerFrame(setup),
                               largestFrameValues);
}

}  // namespace

TciReceiverState::TciReceiverState(TciSessionSetup setup)
    : setup_(std::move(setup)), samples_(ringCapacity(setup_)) {}

TciCommandEffect TciReceiverState::readCommand(const TciCommand& command) {
  // Accepted in every kind of session; only the first READY reports FirstReady, so repeats never
  // send the start commands again.
  if (command.name == readyName && !command.hasArguments) {
    if (readySeen_) return TciCommandEffect::None;
    readySeen_ = true;
    return TciCommandEffect::FirstReady;
  }
  // Spot-only sessions ignore everything else, and so does any command without arguments.
  if (setup_.spotOnly() || !command.hasArguments) return TciCommandEffect::None;
  // Only "1" or "2" change the channel count, which readSamples passes on to the frame check;
  // other values are ignored.
  if (command.name == audioChannelsName && (command.arguments == "1" || command.arguments == "2")) {
    setup_.audioChannels = command.arguments == "1" ? 1 : 2;
    return TciCommandEffect::None;
  }
  readTuning(command.name, command.arguments);
  return TciCommandEffect::None;
}

void TciReceiverState::readTuning(std::string_view name, std::string_view arguments) {
  // The last comma splits target from value, so "a,b,c" gives target "a,b" and value "c"; a reply
  // without a comma is ignored.
  const std::size_t comma = arguments.rfind(',');
  if (comma == std::string_view::npos) return;
  const std::string_view target = arguments.substr(0, comma);
  const std::string_view value = arguments.substr(comma + 1);

  if (name == modulationName) {
    // Only audio sessions take the mode, and only for their own receiver; the comparison comes
    // after upper-casing, so a change of case alone keeps the buffer.
    if (setup_.iq || setup_.spotOnly() || target != setup_.receiverText) return;
    std::string mode = tciUpperCase(value);
    if (mode == modulation_) return;
    modulation_ = std::move(mode);
    clearBuffer();
  } else if (name == ddsName) {
    if (!setup_.iq || target != setup_.receiverText) return;
    const auto hz = parseTciHertz(value);
    // A value that does not parse, or that repeats the known centre, changes nothing; duplicate
    // reports therefore keep the buffer.
    if (!hz || *hz == centerHz_) return;
    centerHz_ = *hz;
    clearBuffer();
  } else if (name == vfoName) {
    if (setup_.spotOnly() || target != setup_.vfoTarget) return;
    const auto hz = parseTciHertz(value);
    if (!hz || *hz == dialHz_) return;
    dialHz_ = *hz;
    // I/Q samples are indexed by the DDS centre, which a VFO move within the span leaves.
    if (!setup_.iq) clearBuffer();
  }
}

TciFrameOutcome TciReceiverState::readSamples(std::span<const std::uint8_t> message) {
  if (setup_.spotOnly()) return TciFrameOutcome::Dropped;
  const TciFrameExpectation expected{static_cast<std::uint32_t>(setup_.receiver), setup_.iq,
                                     setup_.audioChannels};
  const auto layout = readTciFrameLayout(message, expected);
  if (!layout) return TciFrameOutcome::Dropped;

  // The rate is stored only when accepted; for I/Q with no centre yet, checkRate returns Dropped,
  // so sampleRate_ stays 0 and ready stays false.
  const TciFrameOutcome rate = checkRate(layout->sampleRate);
  if (rate != TciFrameOutcome::Accepted) return rate;
  sampleRate_ = static_cast<std::int32_t>(layout->sampleRate);

  const std::uint64_t keptPerFrame = valuesPerFrame(setup_);
  // Trims to a quarter second at this frame's rate: 48000 Hz audio keeps 12000 values. A frame
  // larger than that empties the ring and is still kept whole, since the ring holds at least one
  // largest frame.
  const std::uint64_t capacity = layout->sampleRate / bufferedPerSecond * keptPerFrame;
  // Integer division discards any trailing partial frame.
  const std::uint64_t frames = layout->values / layout->valuesPerFrame;
  const std::uint64_t incoming = frames * keptPerFrame;
  if (samples_.size() + incoming > capacity)
    samples_.dropOldest(samples_.size() + incoming - capacity);

  // Samples start after the fixed header. Each step skips all of a frame's values, so stereo audio
  // keeps only the first value of each frame.
  const std::uint8_t* data = message.data() + tciFrameHeaderBytes;
  const std::size_t frameBytes = std::size_t{layout->valuesPerFrame} * layout->bytesPerSample;
  for (std::uint64_t f = 0; f < frames; ++f, data += frameBytes) {
    samples_.push(tciSampleToS16(tciSample(data, layout->bytesPerSample, layout->isFloat)));
    if (setup_.iq) {
      samples_.push(tciSampleToS16(
          tciSample(data + layout->bytesPerSample, layout->bytesPerSample, layout->isFloat)));
    }
  }
  return TciFrameOutcome::Accepted;
}

TciFrameOutcome TciReceiverState::checkRate(std::uint32_t rate) {
  if (!setup_.iq) {
    if (std::find(tciAfSampleRates.begin(), tciAfSampleRates.end(),
                  static_cast<std::int64_t>(rate)) == tciAfSampleRates.end()) {
      return TciFrameOutcome::UnsupportedRate;
    }
    // Audio accepts the first listed rate and then holds to it; a later different rate fails the
    // session rather than mixing rates.
    if (sampleRate_ != 0 && static_cast<std::uint32_t>(sampleRate_) != rate) {
      return TciFrameOutcome::RateChanged;
    }
    return TciFrameOutcome::Accepted;
  }
  if (rate < lowestIqRate || rate > highestIqRate) return TciFrameOutcome::UnsupportedRate;
  // I/Q may change rate within its range; the old samples are discarded and the revision raised.
  if (sampleRate_ != 0 && static_cast<std::uint32_t>(sampleRate_) != rate) clearBuffer();
  // Without the centre the samples cannot be placed on the band; the rate is not taken yet, so
  // the session does not count as ready.
  if (centerHz_ == 0) return TciFrameOutcome::Dropped;
  return TciFrameOutcome::Accepted;
}

std::uint64_t TciReceiverState::read(std::int16_t* destination, std::uint64_t frames) {
  const std::uint64_t perFrame = valuesPerFrame(setup_);
  // Only whole frames move: 5 values buffered for I/Q give at most 2 frames and leave one value
  // behind.
  const std::uint64_t count = std::min<std::uint64_t>(frames, samples_.size() / perFrame);
  samples_.take(destination, count * perFrame);
  return count;
}

bool TciReceiverState::ready() const {
  if (setup_.spotOnly()) return readySeen_;
  // I/Q also needs centerHz_, but checkRate already refuses I/Q frames until the centre is known.
  return sampleRate_ != 0 && (!setup_.iq || centerHz_ != 0);
}

void TciReceiverState::clearBuffer() {
  // Each clear raises the revision, including an I/Q rate change, so readers can tell that earlier
  // samples were dropped.
  samples_.clear();
  ++tuningRevision_;
}

}  // namespace kestrune
