#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrune {

using namespace kestrune::test_signal;

namespace {

// Drops the durations so a test can compare just the sequence of element kinds.
std::vector<ElementKind> kinds(const std::vector<Element>& elements) {
  std::vector<ElementKind> out;
  for (const Element& e : elements) out.push_back(e.kind);
  return out;
}

// Amplitude of a tone found by projecting the samples on it.
double toneAmplitude(const Mix& mix, double frequencyHz) {
  std::complex<double> sum = 0.0;
  // Phase advance per sample, e.g. 700 Hz at 8000 Hz gives 2π·700/8000 ≈ 0.55 rad.
  const double step = 2.0 * std::numbers::pi * frequencyHz / mix.sampleRate;
  for (std::size_t k = 0; k < mix.frames; ++k) {
    // Multiplying by e^(-i·step·k) turns a tone at exactly this frequency into a constant that
    // accumulates, while noise and other tones average towards zero.
    const std::complex<double> turn = std::polar(1.0, -step * static_cast<double>(k));
    const std::complex<double> x =
        mix.layout == SampleLayout::Iq
            ? std::complex<double>(mix.samples[2 * k], mix.samples[2 * k + 1])
            : std::complex<double>(mix.samples[k], 0.0);
    sum += x * turn;
  }
  // A real cosine of amplitude A splits into components at +f and -f of A/2 each, so the
  // projection finds A/2 and is doubled; an I/Q tone is one complex exponential and needs no
  // doubling.
  const double scale = mix.layout == SampleLayout::Iq ? 1.0 : 2.0;
  return scale * std::abs(sum) / static_cast<double>(mix.frames);
}

// One second of a steady carrier in noise, at 8 kHz.
Mix noisyCarrier(SampleLayout layout) {
  MixSetup setup;
  setup.sampleRate = 8000.0;
  setup.layout = layout;
  setup.seconds = 1.0;
  setup.stations = {{.mode = KeyMode::Carrier, .frequencyHz = 700.0, .riseSeconds = 0.0}};
  setup.noise = Noise{6.0, 0.1};
  return synthesize(setup);
}

// Floats per frame: 2 for I/Q, 1 for real.
std::size_t frameWidth(const Mix& mix) { return mix.layout == SampleLayout::Iq ? 2 : 1; }

// Whether `count` frames of `a` from `from` on equal those of `b` from `to` on.
bool sameFrames(const Mix& a, std::size_t from, const Mix& b, std::size_t to, std::size_t count) {
  const std::size_t width = frameWidth(a);
  // Frame indices become sample indices by the width; both ranges must lie inside their mixes, and
  // floats are compared exactly, so this only passes for frames copied unchanged.
  return std::equal(a.samples.begin() + static_cast<std::ptrdiff_t>(from * width),
                    a.samples.begin() + static_cast<std::ptrdiff_t>((from + count) * width),
                    b.samples.begin() + static_cast<std::ptrdiff_t>(to * width));
}

// Mean power per frame of `count` frames from `from` on (for I/Q: I and Q together).
double framePower(const Mix& mix, std::size_t from, std::size_t count) {
  const std::size_t width = frameWidth(mix);
  double sum = 0.0;
  for (std::size_t k = from * width; k < (from + count) * width; ++k)
    sum += static_cast<double>(mix.samples[k]) * mix.samples[k];
  return sum / static_cast<double>(count);
}

// Mean of one component (0: I or the real sample, 1: Q) over `count` frames from `from` on.
double componentMean(const Mix& mix, std::size_t component, std::size_t from, std::size_t count) {
  const std::size_t width = frameWidth(mix);
  double sum = 0.0;
  // Picks every width-th sample starting at the component, so for real input only component 0 is
  // meaningful.
  for (std::size_t k = from; k < from + count; ++k) sum += mix.samples[k * width + component];
  return sum / static_cast<double>(count);
}

}  // namespace

TEST(MorseCode, ParisTimingAt20Wpm) {
  // The list is expected to hold exact nominal lengths, which the loop checks to 1e-9. "PARIS
  // PARIS" is 100 units; without the final 7-unit word gap that is 93 × 0.06 = 5.58 s.
  const auto elements = morseElements("PARIS PARIS", {20.0, 0.0, 1});
  // One PARIS word is 50 dot units including its word gap; the list ends with the last mark.
  EXPECT_NEAR(keyedSeconds(elements), (100 - 7) * 0.06, 1e-9);
  for (const Element& e : elements) {
    // A dot lasts 1200/20 = 60 ms at 20 WPM, so each length is expressed in dots.
    const double units = e.seconds / 0.06;
    switch (e.kind) {
      case ElementKind::Dot:
      case ElementKind::ElementGap:
        EXPECT_NEAR(units, 1.0, 1e-9);
        break;
      case ElementKind::Dash:
      case ElementKind::CharacterGap:
        EXPECT_NEAR(units, 3.0, 1e-9);
        break;
      case ElementKind::WordGap:
        EXPECT_NEAR(units, 7.0, 1e-9);
        break;
    }
  }
}

TEST(MorseCode, ElementKindsFollowTheText) {
  using K = ElementKind;
  // The two spaces between A and E yield a single word gap, not two.
  EXPECT_EQ(kinds(morseElements("A  E", {})),
            (std::vector<K>{K::Dot, K::ElementGap, K::Dash, K::WordGap, K::Dot}));
  EXPECT_EQ(kinds(morseElements("ET", {})), (std::vector<K>{K::Dot, K::CharacterGap, K::Dash}));
  // A prosign is keyed without its character gap: <AR> is .-.-.
  EXPECT_EQ(kinds(morseElements("<AR>", {})),
            (std::vector<K>{K::Dot, K::ElementGap, K::Dash, K::ElementGap, K::Dot, K::ElementGap,
                            K::Dash, K::ElementGap, K::Dot}));
  EXPECT_EQ(morsePattern('?'), "..--..");
  // Lower case maps to the same pattern as upper case.
  EXPECT_EQ(morsePattern('q'), "--.-");
  EXPECT_THROW(morsePattern('#'), std::invalid_argument);
  // An unknown character and an unclosed prosign are both rejected with invalid_argument.
  EXPECT_THROW(morseElements("<AR", {}), std::invalid_argument);
}

TEST(MorseCode, JitterIsSeededAndBounded) {
  // a and b share the third setting and must match element by element; c differs only in it and
  // must differ in at least one element; every length stays positive despite the jitter.
  const auto a = morseElements("CQ TEST", {25.0, 0.2, 7});
  const auto b = morseElements("CQ TEST", {25.0, 0.2, 7});
  const auto c = morseElements("CQ TEST", {25.0, 0.2, 8});
  ASSERT_EQ(a.size(), b.size());
  bool differs = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].seconds, b[i].seconds);
    differs = differs || a[i].seconds != c[i].seconds;
    EXPECT_GT(a[i].seconds, 0.0);
  }
  EXPECT_TRUE(differs);
}

TEST(Keying, RaisedCosineEdgesKeepMarkLengths) {
  const double rate = 8000.0;
  const std::vector<Element> elements{
      {ElementKind::Dash, 0.18}, {ElementKind::ElementGap, 0.06}, {ElementKind::Dot, 0.06}};
  // The checks below are consistent with the dash's rising edge starting at 0.1 s and lasting 5
  // ms: index 799 is still silent, 0.1025 s sits mid-edge at half level, and 0.2 s is inside the
  // dash at full level.
  const auto envelope = keyingEnvelope(elements, rate, 0.1, 0.005, 4000);
  // Samples at or above half level span each mark's length.
  std::size_t above = 0;
  // The dash's half-level span ends near 0.2825 s, and the dot's begins only after the 0.06 s gap,
  // so the first 0.3 s count the dash alone.
  for (std::size_t k = 0; k < 2400; ++k)  // up to 0.3 s: the dash only
    above += envelope[k] >= 0.5f ? 1 : 0;
  // The 1.5-sample tolerance allows for rounding at both edges.
  EXPECT_NEAR(above / rate, 0.18, 1.5 / rate);
  EXPECT_EQ(envelope[799], 0.0f);
  EXPECT_EQ(envelope[static_cast<std::size_t>(0.2 * rate)], 1.0f);
  EXPECT_NEAR(envelope[static_cast<std::size_t>(0.1025 * rate)], 0.5f, 0.01f);
  for (float e : envelope) {
    EXPECT_GE(e, 0.0f);
    EXPECT_LE(e, 1.0f);
  }
}

TEST(SignalMix, SnrMeasuresBackInTheReferenceBandwidth) {
  for (SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    MixSetup setup;
    setup.sampleRate = 8000.0;
    setup.layout = layout;
    setup.seconds = 4.0;
    setup.stations = {
        {.mode = KeyMode::Carrier, .frequencyHz = 700.0, .amplitude = 0.1, .riseSeconds = 0.0}};
    setup.noise = Noise{6.0, 0.1};
    setup.seed = 3;
    const Mix mix = synthesize(setup);
    const double amplitude = toneAmplitude(mix, 700.0);
    EXPECT_NEAR(amplitude, 0.1, 0.002);
    // Tone power is A² for a complex tone and A²/2 for a real one; with A = 0.1 real that is
    // 0.005, and 6 dB then leaves about 0.00126 of noise in the reference bandwidth.
    const double tonePower =
        layout == SampleLayout::Iq ? amplitude * amplitude : amplitude * amplitude / 2.0;
    // Complex noise spans the whole sample rate, real noise only up to half of it, so the total
    // noise is scaled down to the reference bandwidth by that ratio.
    const double noiseBandwidth =
        layout == SampleLayout::Iq ? setup.sampleRate : setup.sampleRate / 2.0;
    const double noiseIn500Hz =
        (framePower(mix, 0, mix.frames) - tonePower) * snrReferenceBandwidthHz / noiseBandwidth;
    EXPECT_NEAR(10.0 * std::log10(tonePower / noiseIn500Hz), 6.0, 0.2);
  }
}

// Identical setups give identical samples, and a new seed changes them; each station gets one
// envelope value per frame.
TEST(SignalMix, SameSeedSameSamples) {
  MixSetup setup;
  setup.stations = {{.text = "CQ DE K1ABC", .wpm = 28.0, .frequencyHz = 650.0, .jitter = 0.1},
                    {.text = "TEST", .frequencyHz = 900.0, .startSeconds = 0.3}};
  setup.noise = Noise{10.0, 0.25};
  setup.seed = 42;
  const Mix a = synthesize(setup);
  const Mix b = synthesize(setup);
  setup.seed = 43;
  const Mix c = synthesize(setup);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.samples, c.samples);
  ASSERT_EQ(a.stations.size(), 2u);
  EXPECT_EQ(a.stations[0].envelope.size(), a.frames);
  // The second station starts keying at 0.3 s.
  EXPECT_EQ(a.stations[1].envelope[static_cast<std::size_t>(0.299 * setup.sampleRate)], 0.0f);
  EXPECT_GT(a.stations[1].envelope[static_cast<std::size_t>(0.31 * setup.sampleRate)], 0.0f);
}

TEST(SignalMix, DigitalSilenceIsExactZerosPutIn) {
  for (SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "real");
    const Mix mix = noisyCarrier(layout);
    const std::size_t width = frameWidth(mix);
    // The outer call inserts 0.125 s (1000 frames) at 0, in front of the 0.25 s (2000 frames)
    // already inserted at 0.5 s, so that block moves to frames 5000..6999 and the 8000 source
    // frames grow to 11000.
    const Mix silenced = withDigitalSilence(withDigitalSilence(mix, 0.5, 0.25), 0.0, 0.125);
    ASSERT_EQ(silenced.frames, mix.frames + 3000);
    ASSERT_EQ(silenced.samples.size(), silenced.frames * width);
    ASSERT_EQ(silenced.stations[0].envelope.size(), silenced.frames);
    // Checks every sample in the range but only the envelope value at its first frame.
    const auto zeros = [&](std::size_t from, std::size_t count) {
      return std::all_of(
                 silenced.samples.begin() + static_cast<std::ptrdiff_t>(from * width),
                 silenced.samples.begin() + static_cast<std::ptrdiff_t>((from + count) * width),
                 [](float v) { return v == 0.0f; }) &&
             silenced.stations[0].envelope[from] == 0.0f;
    };
    EXPECT_TRUE(zeros(0, 1000)) << "an eighth of a second before the first sample";
    EXPECT_TRUE(sameFrames(mix, 0, silenced, 1000, 4000));
    EXPECT_TRUE(zeros(5000, 2000)) << "a quarter of a second half way";
    EXPECT_TRUE(sameFrames(mix, 4000, silenced, 7000, 4000));
    // A start beyond the end appends the silence rather than failing.
    EXPECT_EQ(withDigitalSilence(mix, 5.0, 0.125).frames, mix.frames + 1000)
        << "past the end: at the end";
  }
}

TEST(SignalMix, AMuteReplacesTheSoundWithZerosOrQuietNoise) {
  constexpr double dc = 10.0 / 32768.0;
  struct Case {
    const char* label;
    SampleLayout layout;
    std::optional<double> noiseDbfs;
    double dcOffset = 0.0;
  };
  const Case cases[] = {{"real, zeros", SampleLayout::Real, std::nullopt},
                        {"real, -80 dBFS", SampleLayout::Real, -80.0},
                        {"I/Q, -80 dBFS", SampleLayout::Iq, -80.0},
                        {"I/Q, zeros and a DC offset", SampleLayout::Iq, std::nullopt, dc},
                        {"I/Q, -80 dBFS and a DC offset", SampleLayout::Iq, -80.0, dc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Mix mix = noisyCarrier(c.layout);
    const Mix muted =
        withMute(mix, 0.25, 0.5, Mute{.noiseDbfs = c.noiseDbfs, .dcOffset = c.dcOffset});
    ASSERT_EQ(muted.frames, mix.frames);
    ASSERT_EQ(muted.samples.size(), mix.samples.size());
    EXPECT_TRUE(sameFrames(mix, 0, muted, 0, 2000));
    EXPECT_TRUE(sameFrames(mix, 6000, muted, 6000, 2000));
    const double noise = c.noiseDbfs ? std::pow(10.0, *c.noiseDbfs / 10.0) : 0.0;
    // Noise at -80 dBFS has power 1e-8, and the DC offset adds d² per component; with no noise and
    // no offset the expected power is 0, which the 10 % tolerance makes an exact check.
    const double expected = noise + static_cast<double>(frameWidth(mix)) * c.dcOffset * c.dcOffset;
    EXPECT_NEAR(framePower(muted, 2000, 4000), expected, 0.1 * expected);
    for (std::size_t component = 0; component < frameWidth(mix); ++component)
      EXPECT_NEAR(componentMean(muted, component, 2000, 4000), c.dcOffset, 1e-5);
    // The carrier has no rise time, so its envelope is 1 right up to the mute and exactly 0 inside
    // it.
    EXPECT_EQ(muted.stations[0].envelope[1999], 1.0f);
    EXPECT_EQ(muted.stations[0].envelope[2000], 0.0f);
    EXPECT_EQ(muted.stations[0].envelope[5999], 0.0f);
    EXPECT_EQ(muted.stations[0].envelope[6000], 1.0f);
  }
}

TEST(SignalMix, AConvertersDcOffsetLiesOnEverySample) {
  constexpr double dc = 10.0 / 32768.0;
  for (SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "real");
    MixSetup setup;
    setup.sampleRate = 8000.0;
    setup.layout = layout;
    setup.stations = {{.text = "TEST", .frequencyHz = 700.0}};
    setup.noise = Noise{6.0, 0.1};
    const Mix clean = synthesize(setup);
    setup.dcOffset = dc;
    const Mix offset = synthesize(setup);
    ASSERT_EQ(offset.samples.size(), clean.samples.size());
    for (std::size_t k = 0; k < clean.samples.size(); ++k)
      ASSERT_NEAR(offset.samples[k] - clean.samples[k], dc, 1e-7) << "sample " << k;
  }
}

// Full break-in mutes the band under each element: from 0.2 s, for `seconds`, a mute and then the
// band again, each mute starting less than `seconds` after the first.
TEST(SignalMix, AMuteRunLetsTheBandThroughBetweenItsMutes) {
  struct Case {
    const char* label;
    MuteRun run;
    std::size_t mutes;
  };
  // Mutes start every mute+open seconds from 0.2 s while less than the run's length has passed:
  // 0.06 s periods in 0.5 s give starts at 0..0.48, nine mutes; 0.1 s periods in 0.25 s give
  // three; a single 0.08 s period in 0.05 s gives one.
  const Case cases[] = {{"20 ms mutes, 40 ms apart, for 0.5 s", {0.02, 0.04, 0.5}, 9},
                        {"60 ms mutes, 40 ms apart, for 0.25 s", {0.06, 0.04, 0.25}, 3},
                        {"40 ms mutes, 40 ms apart, for 0.05 s", {0.04, 0.04, 0.05}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Mix mix = noisyCarrier(SampleLayout::Iq);
    const Mix muted = withMuteRun(mix, 0.2, c.run, Mute{});
    ASSERT_EQ(muted.frames, mix.frames);
    const auto frame = [&](double seconds) {
      // Rounds to the nearest frame, e.g. 0.2 s is frame 1600 at 8 kHz.
      return static_cast<std::size_t>(std::llround(seconds * mix.sampleRate));
    };
    const double period = c.run.muteSeconds + c.run.openSeconds;
    std::size_t heard = 0;
    for (std::size_t m = 0; m < c.mutes; ++m) {
      const double at = 0.2 + static_cast<double>(m) * period;
      const std::size_t first = frame(at);
      const std::size_t last = frame(at + c.run.muteSeconds);
      // `heard` is where the previous mute ended, so this compares the open stretch between mutes
      // with the source.
      EXPECT_TRUE(sameFrames(mix, heard, muted, heard, first - heard)) << "before mute " << m;
      // With a default `Mute` the muted frames are expected to hold exactly zero power.
      EXPECT_EQ(framePower(muted, first, last - first), 0.0) << "mute " << m;
      EXPECT_EQ(muted.stations[0].envelope[first], 0.0f);
      EXPECT_EQ(muted.stations[0].envelope[last - 1], 0.0f);
      heard = last;
    }
    EXPECT_TRUE(sameFrames(mix, heard, muted, heard, mix.frames - heard)) << "after the run";
  }
}

TEST(SignalMix, QuietNoiseIsPutInAtItsLevel) {
  for (SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "real");
    const Mix mix = noisyCarrier(layout);
    // 0.25 s (2000 frames) of noise goes in at 0.5 s (frame 4000), pushing the rest of the source
    // 2000 frames later.
    const Mix quiet = withQuietNoise(mix, 0.5, 0.25, -80.0, 7);
    ASSERT_EQ(quiet.frames, mix.frames + 2000);
    ASSERT_EQ(quiet.stations[0].envelope.size(), quiet.frames);
    EXPECT_TRUE(sameFrames(mix, 0, quiet, 0, 4000));
    EXPECT_TRUE(sameFrames(mix, 4000, quiet, 6000, 4000));
    EXPECT_NEAR(10.0 * std::log10(framePower(quiet, 4000, 2000)), -80.0, 0.5);
    EXPECT_TRUE(std::all_of(quiet.stations[0].envelope.begin() + 4000,
                            quiet.stations[0].envelope.begin() + 6000,
                            [](float e) { return e == 0.0f; }));
    // The last argument seeds the inserted noise: the same value repeats it exactly and another
    // changes it.
    EXPECT_EQ(withQuietNoise(mix, 0.5, 0.25, -80.0, 7).samples, quiet.samples);
    EXPECT_NE(withQuietNoise(mix, 0.5, 0.25, -80.0, 8).samples, quiet.samples);
  }
}

TEST(SignalMix, IqStationsMayLieBelowTheCentre) {
  MixSetup setup;
  setup.layout = SampleLayout::Iq;
  setup.seconds = 0.5;
  setup.stations = {
      {.mode = KeyMode::Carrier, .frequencyHz = -500.0, .amplitude = 0.2, .riseSeconds = 0.0}};
  const Mix mix = synthesize(setup);
  EXPECT_EQ(mix.samples.size(), 2 * mix.frames);
  // Only an I/Q projection can tell -500 Hz from +500 Hz; all of the tone must be found below the
  // centre.
  EXPECT_NEAR(toneAmplitude(mix, -500.0), 0.2, 1e-3);
  EXPECT_NEAR(toneAmplitude(mix, 500.0), 0.0, 1e-3);
  setup.layout = SampleLayout::Real;
  // A real signal has no negative frequencies, so the same station is rejected.
  EXPECT_THROW(synthesize(setup), std::invalid_argument);
}

TEST(Pcm, RoundsAndLimits) {
  const std::vector<float> in{0.0f, 1.0f, -1.0f, 2.0f, 0.5f, 1.0f / 32768.0f, -0.25f};
  // The results match scaling by 32768, rounding and clamping to [-32768, 32767]: 0.5 gives 16384,
  // 1/32768 gives 1, and 1.0 and 2.0 both clip to 32767.
  const std::vector<std::int16_t> expected{0, 32767, -32768, 32767, 16384, 1, -8192};
  EXPECT_EQ(toPcm16(in), expected);
}

TEST(WavWriter, WritesPcmHeaderAndSamples) {
  const auto path = std::filesystem::temp_directory_path() / "kestrune_wav_writer_test.wav";
  const std::vector<std::int16_t> stereo{1, -2, 300, -32768};
  writeWavPcm16(path, stereo, 2, 8000);
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::filesystem::remove(path);
  // A 44-byte header followed by 4 samples of 2 bytes each.
  ASSERT_EQ(bytes.size(), 44u + 8u);
  auto u32 = [&](std::size_t at) {
    // The top byte is widened to 32 bits before the shift by 24, so a high bit cannot land in the
    // sign bit of an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size counts everything after its own field: 36 header bytes plus 8 data bytes.
  EXPECT_EQ(u32(4), 44u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u16(22), 2u);      // channels
  EXPECT_EQ(u32(24), 8000u);   // rate
  // 8000 frames/s × 2 channels × 2 bytes gives 32000; one block is 2 channels × 2 bytes.
  EXPECT_EQ(u32(28), 32000u);  // bytes per second
  EXPECT_EQ(u16(32), 4u);      // block align
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(40), 8u);
  // The fourth sample, at data offset 6, must survive as the negative extreme.
  EXPECT_EQ(static_cast<std::int16_t>(u16(44 + 6)), -32768);
  // Three channels with four samples, and three samples in two channels, are rejected before
  // writing; a file that cannot be opened throws runtime_error instead.
  EXPECT_THROW(writeWavPcm16(path, stereo, 3, 8000), std::invalid_argument);
  EXPECT_THROW(writeWavPcm16(path, std::vector<std::int16_t>{1, 2, 3}, 2, 8000),
               std::invalid_argument);
  EXPECT_THROW(writeWavPcm16("/nonexistent-dir/x.wav", stereo, 1, 8000), std::runtime_error);
}

}  // namespace kestrune
