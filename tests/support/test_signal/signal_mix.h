#pragma once

#include "test_signal/morse_code.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::test_signal {

enum class SampleLayout { Real, Iq };

enum class KeyMode {
  Text,    // keys the station's text
  Carrier  // key down from the start time to the end
};

struct Station {
  std::string text = {};  // default member initialisers let a case name only what it sets
  KeyMode mode = KeyMode::Text;
  double wpm = 20.0;
  double frequencyHz = 600.0;  // audio Hz (real), or signed offset from the centre (I/Q)
  double amplitude = 0.25;     // peak tone amplitude; full scale is 1
  double phaseRadians = 0.0;
  double riseSeconds = 0.005;  // raised-cosine edge length
  double jitter = 0.0;         // see KeyingTiming
  double startSeconds = 0.0;
};

// White Gaussian noise at a signal-to-noise ratio: the power of a steady tone of
// referenceAmplitude over the noise power in a 500 Hz bandwidth. A real tone of amplitude A has
// power A^2/2 and real noise of variance v spreads over rate/2; a complex tone has power A^2 and
// complex noise of total variance v (v/2 in I and in Q) spreads over rate.
struct Noise {
  double snrDb;
  double referenceAmplitude;
};

inline constexpr double snrReferenceBandwidthHz = 500.0;

struct MixSetup {
  double sampleRate = 48000.0;
  SampleLayout layout = SampleLayout::Real;
  double seconds = 0.0;  // 0: until the last station's keying ends, plus tailSeconds
  double tailSeconds = 0.5;
  std::vector<Station> stations;
  std::optional<Noise> noise;
  double dcOffset = 0.0;   // a converter's offset added to every sample (for I/Q, to I and to Q)
  std::uint64_t seed = 1;  // keying jitter and noise
};

struct StationKeying {
  std::vector<Element> elements;  // empty for a carrier
  std::vector<float> envelope;    // key-down level per sample frame
};

struct Mix {
  double sampleRate = 0.0;
  SampleLayout layout = SampleLayout::Real;
  std::size_t frames = 0;      // samples, or I/Q pairs
  std::vector<float> samples;  // mono, or interleaved I then Q
  std::vector<StationKeying> stations;
};

// Total noise variance per sample frame (for I/Q: I and Q together) for a noise setting.
double noiseVariance(const Noise& noise, double sampleRate, SampleLayout layout);

// Synthesises the stations and the noise; the same setup always gives the same samples. Throws
// std::invalid_argument for a frequency outside the layout's band or a text without a code.
Mix synthesize(const MixSetup& setup);

// The mix with digital silence, exact zeros as a desktop capture delivers them while nothing
// plays, put in for `seconds` at `atSeconds` into it (0: before the first sample, past the end: at
// the end); the stations' envelopes are zero there too.
Mix withDigitalSilence(Mix mix, double atSeconds, double seconds);

// What a receiver delivers while its radio mutes it: exact zeros (no noise level), or a sound
// card's own white noise at an RMS level in dB below full scale (for I/Q, I and Q together); and
// the converter's DC offset, which a mute leaves in place (full scale is 1; for I/Q, in I and in
// Q).
struct Mute {
  std::optional<double> noiseDbfs;
  std::uint64_t seed = 1;
  double dcOffset = 0.0;
};

// The mix muted for `seconds` from `atSeconds` on: the samples there are replaced, as a radio
// that mutes its receiver while its operator transmits replaces them, and the stations' envelopes
// are zero there (the stations go on keying unheard). The length stays as it was.
Mix withMute(Mix mix, double atSeconds, double seconds, const Mute& mute);

// Full break-in: the radio mutes its receiver under each element its operator keys, so the band
// comes through only between them. Mutes of muteSeconds with openSeconds of the band between, the
// first at the run's start, as long as they begin less than `seconds` after it.
struct MuteRun {
  double muteSeconds;
  double openSeconds;
  double seconds;
};

// The mix with a run of mutes from `atSeconds` on, each as withMute makes it. Throws
// std::invalid_argument for mutes of no length or a negative opening between them.
Mix withMuteRun(Mix mix, double atSeconds, const MuteRun& run, const Mute& mute);

// Full break-in under the operator's own sending: the mix muted, each mute as withMute makes it,
// under every mark of the elements keyed from `atSeconds` on; the band comes through in their
// gaps.
Mix withKeyedMutes(Mix mix, double atSeconds, const std::vector<Element>& elements,
                   const Mute& mute);

// The mix with white Gaussian noise of `dbfs` RMS (full scale is 1; for I/Q, I and Q together)
// put in for `seconds` at `atSeconds`, as a sound card's own noise while the radio mutes its
// audio; placed as withDigitalSilence places its zeros. The same `seed` gives the same noise.
Mix withQuietNoise(Mix mix, double atSeconds, double seconds, double dbfs, std::uint64_t seed);

}  // namespace kestrune::test_signal
