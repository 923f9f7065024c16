/*
 * Runs the receiver's input side. start checks the rate for the mode, configures the spectrum and
 * decoder, then opens one source: a given capture, a loopback opener or a sound-card stream; any
 * failure stops everything again. Each poll reads up to 32 hop-sized blocks into block, and
 * processBlock applies the gain, updates peak and clipping, then feeds the decoder and the
 * spectrum analysis. trackBacklog sums the frames of polls cut short by that bound to set
 * inputBehind, and stop releases the source, plan, decoder and buffers and raises generation.
 */
#include "receiver/receiver.h"

#include "app_info/catalogue_key.h"
#include "app_info/tci_sample_rates.h"
#include "text/shown_error.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

namespace kestrune {
namespace {

// At most this many blocks per poll: about 341 ms of input at any rate, which bounds one main-loop
// tick after a stall.
constexpr std::int64_t maxBlocksPerPoll = 32;
// Input worked through by polls that each stopped at the block bound with input still waiting:
// from this much on the receiver counts as falling behind. A stall of a second or so is worked off
// before it, at up to 32 blocks a tick.
constexpr int behindSeconds = 2;

constexpr int gainLimitDb = 30;
constexpr float decibelsPerDecade = 20.0f;  // of amplitude

constexpr std::int16_t lowestSample = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t highestSample = std::numeric_limits<std::int16_t>::max();

template <std::size_t N>
bool listed(const std::array<int, N>& rates, int rate) {
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

// TCI audio and the sound-card modes take only their listed rates. TCI I/Q with a given capture
// accepts any rate within the stream range; without one, only the listed I/Q rates.
bool acceptsRate(bool captureGiven, ReceiverMode mode, int rate) {
  if (mode == ReceiverMode::TciAudio) return listed(tciAfSampleRates, rate);
  if (mode == ReceiverMode::TciIq) {
    if (captureGiven) return rate >= tciIqLowestStreamRate && rate <= tciIqHighestStreamRate;
    return listed(tciIqSampleRates, rate);
  }
  return listed(audioSampleRates, rate);
}

// Rounds to nearest and clamps to the int16 range, so 40000.4 gives 32767 and -40000.0 gives
// -32768.
long scaledSample(float value) {
  return std::clamp(std::lroundf(value), static_cast<long>(lowestSample),
                    static_cast<long>(highestSample));
}

}  // namespace

Receiver::Receiver(ReceiverInputs inputs) : inputs(std::move(inputs)) {}

Receiver::~Receiver() { stop(); }

int Receiver::channelCount() const { return audioMode(mode) ? 1 : 2; }

bool Receiver::iqMode() const { return channelCount() == 2; }

SampleKind Receiver::decoderKind() const { return iqMode() ? SampleKind::Iq : SampleKind::Audio; }

void Receiver::start(int device, ReceiverMode newMode,
                     std::optional<std::pair<int, int>> newDecodeRange, int channelSlots,
                     AudioSource source, const std::wstring& sourceId, int rate,
                     std::unique_ptr<DesktopAudioCapture> given) {
  // With an input already open, start does nothing, and the given capture is destroyed with its
  // parameter.
  if (stream || capture) return;
  if (!acceptsRate(given != nullptr, newMode, rate))
    throw std::runtime_error(N_("The selected sample rate is unavailable for this receiver mode."));
  mode = newMode;
  try {
    // configureDecoder reads sampleRate and open reads hop, so the spectrum is configured before
    // either.
    configureSpectrum(rate);
    // A shift of 0 rules out a retune here.
    configureDecoder(newDecodeRange, channelSlots, 0);
    open(device, source, sourceId, rate, std::move(given));
    scopeRow.fill(0.0f);
    frameCount = 0;
    scopeRows.reserve(maxBlocksPerPoll);
    // A poll makes a row at most per block, each no wider than the whole analysed span.
    waterfallRows.reserve(static_cast<std::size_t>(maxBlocksPerPoll) *
                          static_cast<std::size_t>(fullBins.binCount));
  } catch (...) {
    // stop undoes whichever steps had succeeded, leaving the receiver stopped as start promises.
    stop();
    throw;
  }
}

void Receiver::open(int device, AudioSource source, const std::wstring& sourceId, int rate,
                    std::unique_ptr<DesktopAudioCapture> given) {
  const int channels = channelCount();
  // A given capture is used as it is; the source kind, device and rate play no further part.
  if (given) {
    capture = std::move(given);
    return;
  }
  const PlaybackCaptureOpener* opener = nullptr;
  if (source == AudioSource::DesktopPlayback) opener = &inputs.openDesktopAudio;
  if (source == AudioSource::ApplicationPlayback) opener = &inputs.openApplicationAudio;
  if (opener) {
    // A loopback source whose opener is empty is reported as no input.
    if (!*opener) throw std::runtime_error(N_("No audio input is available."));
    capture = (*opener)(sourceId, rate, channels);
    return;
  }

  SoundCards& soundCards = *inputs.soundCards;
  // If the system has no default input, device stays negative and the error below is raised.
  if (device < 0) device = soundCards.defaultInputDevice();
  const std::optional<SoundCardDevice> info = device < 0 ? std::nullopt : soundCards.device(device);
  // I/Q needs two input channels, so a mono device yields the stereo message.
  if (!info || info->maxInputChannels < channels) {
    throw std::runtime_error(channels == 1 ? N_("No audio input is available.")
                                           : N_("Select a stereo input for SDR I/Q (IF)."));
  }
  try {
    stream = soundCards.openInput({.device = device,
                                   .channels = channels,
                                   .sampleRate = rate,
                                   .framesPerBuffer = static_cast<std::uint64_t>(hop),
                                   .latencySeconds = info->defaultLowInputLatencySeconds});
  } catch (const UnsupportedSampleRate&) {
    // The rate fills the %1$s placeholder of the shown message.
    throw ShownError(N_("The recording device does not support %1$s Hz."), {rate});
  }
}

void Receiver::stop() {
  // The source is released first, before the plan, decoder and buffers; the backlog count and
  // inputBehind are cleared last.
  capture.reset();
  stream.reset();
  plan = FftwPlan();
  decoder.reset();
  ++generation;
  fftInput = {};
  fftOutput = {};
  fftWindow = {};
  block = {};
  frameBuffer = {};
  decodeRange.reset();
  clearSpectrum();
  trackBacklog(false, 0);
}

bool Receiver::poll() {
  // peak and clipped describe only this poll, so they are zeroed first, even when no input is
  // open.
  peak = 0;
  clipped = false;
  if (!stream && !capture) return false;
  scopeRows.clear();
  waterfallRows.clear();

  std::int64_t limit = maxBlocksPerPoll;
  bool inputLeft = false;
  if (stream) {
    // Only whole blocks are taken: 1500 frames waiting at hop 512 give 2 blocks and leave 476 for
    // the next poll. More than 32 blocks means input is left over after this poll.
    const std::int64_t blocks = stream->framesAvailable() / hop;
    inputLeft = blocks > maxBlocksPerPoll;
    if (blocks < 1) {
      trackBacklog(false, 0);
      return false;
    }
    limit = std::min(blocks, maxBlocksPerPoll);
  }

  const std::uint64_t channels = static_cast<std::uint64_t>(channelCount());
  const std::uint64_t blockFrames = static_cast<std::uint64_t>(hop);
  std::uint64_t processed = 0;
  for (std::int64_t done = 0; done < limit; ++done) {
    std::uint64_t frames = blockFrames;
    if (capture) {
      frames = readCaptureBlock(blockFrames, channels);
      if (frames == 0) break;
    } else {
      // These blocks were counted as available, so each read fills a whole block.
      stream->read(block.data(), blockFrames);
    }
    processBlock(frames, channels);
    processed += frames;
    // A capture that could not fill the block has nothing more now.
    if (frames < blockFrames) break;
  }
  // A capture cannot tell what waits; one that filled every block of the poll likely has more.
  if (capture) inputLeft = processed == static_cast<std::uint64_t>(limit) * blockFrames;
  trackBacklog(inputLeft, processed);
  return processed > 0;
}

// Example: with hop 512, reads returning 200 and then 312 frames fill the block in two steps,
// while a read of 0 ends the loop with a short block. The write offset is multiplied by channels
// because block holds interleaved samples.
std::uint64_t Receiver::readCaptureBlock(std::uint64_t blockFrames, std::uint64_t channels) {
  std::uint64_t filled = 0;
  while (filled < blockFrames) {
    const std::uint64_t room = blockFrames - filled;
    // A source delivering more than asked is held to the room it was given.
    const std::uint64_t frames =
        std::min(capture->read(block.data() + filled * channels, room), room);
    if (frames == 0) break;
    filled += frames;
  }
  return filled;
}

void Receiver::processBlock(std::uint64_t frames, std::uint64_t channels) {
  const std::span<std::int16_t> samples(block.data(), frames * channels);
  // Only the block's extremes decide peak and clipping; since the gain is a positive factor,
  // scaling the extremes gives the scaled extremes.
  const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
  const int lo = *lowest;
  const int hi = *highest;
  if (gain == 1.0f) {
    // -lo can reach 32768, which is why peak ranges up to 32768.
    peak = std::max({peak, -lo, hi});
    clipped = clipped || lo == lowestSample || hi == highestSample;
  } else {
    const long scaledLo = scaledSample(static_cast<float>(lo) * gain);
    const long scaledHi = scaledSample(static_cast<float>(hi) * gain);
    peak = std::max({peak, static_cast<int>(-scaledLo), static_cast<int>(scaledHi)});
    // A block counts as clipped if the raw input reached full scale or the gain pushed an extreme
    // there.
    clipped = clipped || lo == lowestSample || hi == highestSample || scaledLo == lowestSample ||
              scaledHi == highestSample;
    for (std::int16_t& sample : samples) {
      const float v = static_cast<float>(sample) * gain;
      // Values below -32768 become -32768; others are capped at 32767 and rounded half away from
      // zero, so 1.5 becomes 2.
      sample = v < static_cast<float>(lowestSample)
                   ? lowestSample
                   : static_cast<std::int16_t>(
                         std::lroundf(std::min(v, static_cast<float>(highestSample))));
    }
  }

  // The decoder sees the gained samples; while decoding is off, only the analysis runs.
  if (decoding && decoder) decoder->process(block.data(), frames);
  analyze(block.data(), frames, channels);
}

// Example: at 48000 Hz the limit is 96000 frames. Polls that each stop at 32 blocks of 512 add
// 16384 frames apiece, so the sixth such poll in a row sets inputBehind. Any poll that drains its
// input resets the count.
void Receiver::trackBacklog(bool inputLeft, std::uint64_t frames) {
  if (!inputLeft) {
    framesAtBound = 0;
    inputBehind = false;
    return;
  }
  framesAtBound += frames;
  inputBehind = framesAtBound >=
                static_cast<std::uint64_t>(behindSeconds) * static_cast<std::uint64_t>(sampleRate);
}

void Receiver::setInputGainDb(int db) {
  const int clamped = std::clamp(db, -gainLimitDb, gainLimitDb);
  // Example: 6 dB gives 10^(6/20) ≈ 1.995 and -30 dB about 0.0316. 0 dB gives exactly 1.0, which
  // takes the unscaled path in processBlock.
  gain = powf(10.0f, static_cast<float>(clamped) / decibelsPerDecade);
}

}  // namespace kestrune
