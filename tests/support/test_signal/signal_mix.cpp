/*
 * Builds deterministic test recordings of Morse stations and then edits them to imitate receiver
 * effects. synthesize checks every station, derives each text station's elements with a jitter
 * seed of its own, sizes the mix, then adds each station's tone under its envelope, then noise and
 * then the DC offset, in that order. Every with* function takes a finished Mix by value and
 * returns the changed copy, either inserting frames (the mix grows) or overwriting frames in place
 * (the length stays). Each edit changes the samples and every station's envelope together, so
 * envelope index k always matches sample frame k.
 */
#include "test_signal/signal_mix.h"

#include "test_signal/gaussian_source.h"
#include "test_signal/keying.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace kestrune::test_signal {
namespace {

// Separate streams for each station's jitter and for the noise.
constexpr std::uint64_t streamStride = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t noiseStream = 0xd1b54a32d192ed03ULL;

// Real samples accept the open band (0, rate/2) and I/Q the open band (-rate/2, rate/2); at 48000
// Hz real, 600 passes while 0 and 24000 throw. The negated test also rejects NaN.
void checkFrequency(const Station& station, const MixSetup& setup) {
  const double nyquist = setup.sampleRate / 2.0;
  const double low = setup.layout == SampleLayout::Iq ? -nyquist : 0.0;
  if (!(station.frequencyHz > low && station.frequencyHz < nyquist))
    throw std::invalid_argument("Station frequency lies outside the sampled band.");
}

// A positive setup.seconds wins outright; otherwise the latest station end (start + keyed length +
// one rise time for the final falling edge) plus the tail. Example: start 0.5, keyed 3.0, rise
// 0.005, tail 0.5 gives 4.005 s. With no stations the mix is just the tail.
double mixSeconds(const MixSetup& setup, const std::vector<std::vector<Element>>& elements) {
  if (setup.seconds > 0.0) return setup.seconds;
  double end = 0.0;
  for (std::size_t s = 0; s < setup.stations.size(); ++s)
    end = std::max(end, setup.stations[s].startSeconds + keyedSeconds(elements[s]) +
                            setup.stations[s].riseSeconds);
  return end + setup.tailSeconds;
}

void addTone(Mix& mix, const Station& station, const std::vector<float>& envelope) {
  const double step = 2.0 * std::numbers::pi * station.frequencyHz / mix.sampleRate;
  for (std::size_t k = 0; k < mix.frames; ++k) {
    if (envelope[k] == 0.0f) continue;
    const double phase = step * static_cast<double>(k) + station.phaseRadians;
    const double level = station.amplitude * static_cast<double>(envelope[k]);
    if (mix.layout == SampleLayout::Iq) {
      mix.samples[2 * k] += static_cast<float>(level * std::cos(phase));
      mix.samples[2 * k + 1] += static_cast<float>(level * std::sin(phase));
    } else {
      mix.samples[k] += static_cast<float>(level * std::cos(phase));
    }
  }
}

// White Gaussian noise of `variance` per sample frame (for I/Q: I and Q together) added to the
// samples of frames `first` to the end of the mix, or `count` frames.
void addNoise(Mix& mix, double variance, std::uint64_t seed, std::size_t first, std::size_t count) {
  double deviation = std::sqrt(variance);
  std::size_t width = 1;
  if (mix.layout == SampleLayout::Iq) {
    deviation /= std::sqrt(2.0);
    width = 2;
  }
  GaussianSource source(seed ^ noiseStream);
  const auto begin = mix.samples.begin() + static_cast<std::ptrdiff_t>(first * width);
  for (auto sample = begin; sample != begin + static_cast<std::ptrdiff_t>(count * width); ++sample)
    *sample += static_cast<float>(deviation * source.next());
}

// Puts in `seconds` of zeros at `atSeconds` (clamped to the end), in the samples and in the
// stations' envelopes; returns the first frame put in and how many.
std::pair<std::size_t, std::size_t> insertZeros(Mix& mix, double atSeconds, double seconds) {
  const auto frames = [&](double s) {
    return static_cast<std::size_t>(std::llround(s * mix.sampleRate));
  };
  // The position is rounded to frames and clamped to the end, so a time past the end appends; the
  // count is not clamped. At 48000 Hz, 1.25 s and 0.1 s give frame 60000 and 4800 frames, that is
  // 9600 floats for I/Q.
  const std::size_t at = std::min(frames(atSeconds), mix.frames);
  const std::size_t count = frames(seconds);
  const std::size_t width = mix.layout == SampleLayout::Iq ? 2 : 1;
  mix.samples.insert(mix.samples.begin() + static_cast<std::ptrdiff_t>(at * width), count * width,
                     0.0f);
  for (StationKeying& station : mix.stations)
    station.envelope.insert(station.envelope.begin() + static_cast<std::ptrdiff_t>(at), count,
                            0.0f);
  mix.frames += count;
  return {at, count};
}

// Replaces `seconds` of the mix from `atSeconds` on with what a muted receiver delivers, and
// zeroes the stations' envelopes there.
void muteFrames(Mix& mix, double atSeconds, double seconds, const Mute& mute) {
  // Both ends are clamped into 0 .. frames and last is kept at or after first, so a negative
  // length or a start past the end mutes nothing.
  const auto frames = [&](double s) {
    return std::min(static_cast<std::size_t>(std::llround(std::max(s, 0.0) * mix.sampleRate)),
                    mix.frames);
  };
  const std::size_t first = frames(atSeconds);
  const std::size_t last = std::max(first, frames(atSeconds + seconds));
  const std::size_t width = mix.layout == SampleLayout::Iq ? 2 : 1;
  // The muted frames are overwritten with the offset rather than added to, so the stations' tones
  // and earlier noise vanish there.
  std::fill(mix.samples.begin() + static_cast<std::ptrdiff_t>(first * width),
            mix.samples.begin() + static_cast<std::ptrdiff_t>(last * width),
            static_cast<float>(mute.dcOffset));
  // dBFS is converted to a power: -60 dBFS gives variance 1e-6, an RMS of 0.001, added on top of
  // the offset.
  if (mute.noiseDbfs)
    addNoise(mix, std::pow(10.0, *mute.noiseDbfs / 10.0), mute.seed, first, last - first);
  for (StationKeying& station : mix.stations)
    std::fill(station.envelope.begin() + static_cast<std::ptrdiff_t>(first),
              station.envelope.begin() + static_cast<std::ptrdiff_t>(last), 0.0f);
}

}  // namespace

// Solves the SNR definition for the noise variance. For real samples the tone power is A^2/2 and
// the noise falls on 500/(rate/2) of the band. Example: A = 0.5, 20 dB (ratio 100), 12000 Hz real
// gives 0.125 / 100 x 6000 / 500 = 0.015.
double noiseVariance(const Noise& noise, double sampleRate, SampleLayout layout) {
  const double amplitude = noise.referenceAmplitude;
  const double ratio = std::pow(10.0, noise.snrDb / 10.0);
  if (layout == SampleLayout::Iq)
    return amplitude * amplitude / ratio * sampleRate / snrReferenceBandwidthHz;
  return amplitude * amplitude / 2.0 / ratio * (sampleRate / 2.0) / snrReferenceBandwidthHz;
}

// Every station is checked and keyed before anything is allocated, so a bad frequency or an
// unknown character throws with no partial mix. The `!(> 0)` test also rejects NaN.
Mix synthesize(const MixSetup& setup) {
  if (!(setup.sampleRate > 0.0)) throw std::invalid_argument("Sample rate must be positive.");
  std::vector<std::vector<Element>> elements(setup.stations.size());
  for (std::size_t s = 0; s < setup.stations.size(); ++s) {
    const Station& station = setup.stations[s];
    checkFrequency(station, setup);
    if (station.mode == KeyMode::Text) {
      // Station s gets the jitter seed setup.seed + stride x (s + 1), so adding a station leaves
      // the earlier stations' timing unchanged.
      const KeyingTiming timing{station.wpm, station.jitter, setup.seed + streamStride * (s + 1)};
      elements[s] = morseElements(station.text, timing);
    }
  }

  Mix mix;
  mix.sampleRate = setup.sampleRate;
  mix.layout = setup.layout;
  mix.frames =
      static_cast<std::size_t>(std::llround(mixSeconds(setup, elements) * setup.sampleRate));
  mix.samples.assign(mix.frames * (setup.layout == SampleLayout::Iq ? 2 : 1), 0.0f);
  for (std::size_t s = 0; s < setup.stations.size(); ++s) {
    const Station& station = setup.stations[s];
    StationKeying keying;
    keying.elements = std::move(elements[s]);
    // Carrier stations keep an empty element list and get a key-down envelope from their start
    // time onward.
    keying.envelope = station.mode == KeyMode::Text
                          ? keyingEnvelope(keying.elements, setup.sampleRate, station.startSeconds,
                                           station.riseSeconds, mix.frames)
                          : carrierEnvelope(setup.sampleRate, station.startSeconds,
                                            station.riseSeconds, mix.frames);
    // Tones are summed without any scaling, so stations together can exceed full scale.
    addTone(mix, station, keying.envelope);
    mix.stations.push_back(std::move(keying));
  }
  // The noise seed depends only on setup.seed, so the noise does not change when stations are
  // added or removed.
  if (setup.noise)
    addNoise(mix, noiseVariance(*setup.noise, mix.sampleRate, mix.layout), setup.seed, 0,
             mix.frames);
  if (setup.dcOffset != 0.0)
    for (float& sample : mix.samples) sample += static_cast<float>(setup.dcOffset);
  return mix;
}

Mix withDigitalSilence(Mix mix, double atSeconds, double seconds) {
  insertZeros(mix, atSeconds, seconds);
  return mix;
}

Mix withQuietNoise(Mix mix, double atSeconds, double seconds, double dbfs, std::uint64_t seed) {
  const auto [at, count] = insertZeros(mix, atSeconds, seconds);
  addNoise(mix, std::pow(10.0, dbfs / 10.0), seed, at, count);
  return mix;
}

Mix withMute(Mix mix, double atSeconds, double seconds, const Mute& mute) {
  muteFrames(mix, atSeconds, seconds, mute);
  return mix;
}

// muteSeconds > 0 keeps the period positive so the loop ends. Mutes start at every whole period
// below run.seconds: mute 0.06, open 0.04 and seconds 0.25 give mutes at 0, 0.1 and 0.2 s.
Mix withMuteRun(Mix mix, double atSeconds, const MuteRun& run, const Mute& mute) {
  const double period = run.muteSeconds + run.openSeconds;
  if (!(run.muteSeconds > 0.0 && run.openSeconds >= 0.0))
    throw std::invalid_argument("A mute run needs mutes of some length and no negative opening.");
  for (double k = 0.0; k * period < run.seconds; k += 1.0)
    muteFrames(mix, atSeconds + k * period, run.muteSeconds, mute);
  return mix;
}

Mix withKeyedMutes(Mix mix, double atSeconds, const std::vector<Element>& elements,
                   const Mute& mute) {
  double at = atSeconds;
  // The running time is atSeconds plus the lengths of all earlier elements; only marks are muted,
  // and gaps let the band through.
  for (const Element& element : elements) {
    if (isMark(element.kind)) muteFrames(mix, at, element.seconds, mute);
    at += element.seconds;
  }
  return mix;
}

}  // namespace kestrune::test_signal
