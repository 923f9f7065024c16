// A receiver that goes quiet in the ways an operator's station makes it: mutes that leave the
// sound card's noise far below the band, a receiver started while its operator transmits, two
// short mutes close together, mutes that keep the I/Q converter's DC offset, and full break-in,
// which mutes the receiver under every element. The decoder reads the band as it reads it without
// them: no channel starts in a gap, a station heard across a gap stays on its one channel, no
// piece of a call reads as a whole word, no station reads stronger, and the I/Q centre's DC reads
// as nothing.
#include "band_watch.h"
#include "contest_band.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

using namespace kestrune::test_signal;
using namespace kestrune::decoder_test;

namespace {

// A failure lists this many examples, and how many there were.
constexpr std::size_t examplesShown = 6;
constexpr double snrToleranceDb = 3.0;
// Two channels this close lie on one station: a split, or a repeated spot.
constexpr double closeHz = 10.0;
// A channel this close to the I/Q centre reads the converter's DC offset.
constexpr double centreHz = 50.0;
// A word this long that is part of a call, and no call itself, is a piece of one.
constexpr std::size_t shortestPiece = 3;
// One least significant bit of 16-bit input, full scale being 1.
constexpr double lsb = 1.0 / 32768.0;

// An RMS level of so many least significant bits, in dB below full scale.
double lsbDbfs(double lsbs) { return 20.0 * std::log10(lsbs * lsb); }

struct Stretch {
  double atSeconds;
  double seconds;
};

// What the receiver delivers while muted, beside a band whose noise is at bandDbfs.
using Quiet = std::function<Mute(double bandDbfs, std::uint64_t seed)>;

Quiet digitalSilence() {
  return [](double, std::uint64_t seed) { return Mute{.noiseDbfs = std::nullopt, .seed = seed}; };
}

Quiet noiseBelowTheBand(double db) {
  return [db](double bandDbfs, std::uint64_t seed) {
    return Mute{.noiseDbfs = bandDbfs - db, .seed = seed};
  };
}

Quiet noiseOfLsbs(double lsbs) {
  return
      [lsbs](double, std::uint64_t seed) { return Mute{.noiseDbfs = lsbDbfs(lsbs), .seed = seed}; };
}

// The band as the receiver delivers it, quiet stretches aside.
struct BandLevel {
  double levelDb = 0.0;   // the band lowered, noise and stations
  double dcOffset = 0.0;  // the converter's, in the band as well as in the mutes
  auto operator<=>(const BandLevel&) const = default;
};

struct Case {
  std::string label;
  std::function<Mix(const Mix& clear, double bandDbfs)> quieten;
  BandLevel bandLevel = {};
  bool centreChecked = false;  // the mutes change the DC at the I/Q centre
  // A mute that leaves the sound card's noise for less than a window cannot be told from the band
  // pulled down by its AGC: a call it cuts may read as a piece.
  bool piecesChecked = true;
};

Mix muted(Mix mix, const std::vector<Stretch>& stretches, const Quiet& quiet, double bandDbfs) {
  std::uint64_t seed = 11;
  for (const Stretch& s : stretches)
    mix = withMute(std::move(mix), s.atSeconds, s.seconds, quiet(bandDbfs, seed++));
  return mix;
}

struct Placement {
  const char* label;
  std::vector<Stretch> stretches;
};

struct Level {
  std::string label;
  Quiet quiet;
};

std::vector<Case> mutesAt(const std::vector<Placement>& placements,
                          const std::vector<Level>& levels) {
  std::vector<Case> cases;
  for (const Placement& placement : placements) {
    for (const Level& level : levels) {
      cases.push_back({std::string(placement.label) + ", " + level.label,
                       [stretches = placement.stretches, quiet = level.quiet](const Mix& clear,
                                                                              double bandDbfs) {
                         return muted(clear, stretches, quiet, bandDbfs);
                       }});
    }
  }
  return cases;
}

std::vector<Case> noiseMutes() {
  return mutesAt({{"0.7 s, 1.2 s and 2 s across calls", {{2.9, 0.7}, {7.4, 1.2}, {12.3, 2.0}}},
                  {"1 s every 4 s", {{3.0, 1.0}, {7.0, 1.0}, {11.0, 1.0}, {15.0, 1.0}}}},
                 {{"digital silence", digitalSilence()},
                  {"noise 60 dB below the band", noiseBelowTheBand(60.0)},
                  {"noise 75 dB below the band", noiseBelowTheBand(75.0)},
                  {"noise 90 dB below the band", noiseBelowTheBand(90.0)}});
}

// The receiver started while its operator transmits: the sound card's faint noise before the
// band comes.
std::vector<Case> startsInFaintNoise() {
  struct Start {
    double seconds;
    double lsbs;
    std::uint64_t seed;
  };
  // Whether the band is read too strong hangs on the noise and on where the frames fall.
  const Start starts[] = {{0.3, 3.0, 41}, {0.3, 15.0, 45}, {0.5, 8.0, 53},  {0.7, 15.0, 65},
                          {1.0, 3.0, 76}, {1.0, 5.0, 77},  {1.0, 8.0, 78},  {1.0, 15.0, 80},
                          {1.1, 5.0, 82}, {1.5, 3.0, 101}, {1.5, 15.0, 105}};
  std::vector<Case> cases;
  for (const Start& start : starts) {
    std::ostringstream label;
    label << start.seconds << " s of noise at " << start.lsbs << " LSB (seed " << start.seed
          << ") before the band";
    cases.push_back({label.str(), [start](const Mix& clear, double) {
                       return withQuietNoise(clear, 0.0, start.seconds, lsbDbfs(start.lsbs),
                                             start.seed);
                     }});
  }
  return cases;
}

// The mix from `seconds` on: the band's first station keys from its first moment.
Mix startingAt(Mix mix, double seconds) {
  const auto frames = static_cast<std::ptrdiff_t>(std::llround(seconds * mix.sampleRate));
  const std::ptrdiff_t width = mix.layout == SampleLayout::Iq ? 2 : 1;
  mix.samples.erase(mix.samples.begin(), mix.samples.begin() + frames * width);
  for (StationKeying& station : mix.stations)
    station.envelope.erase(station.envelope.begin(), station.envelope.begin() + frames);
  mix.frames -= static_cast<std::size_t>(frames);
  return mix;
}

// The receiver started while its radio is muted to the sound card's faint noise, and a station
// keying as the band comes: frames of its first elements would be measured against the noise.
std::vector<Case> stationsKeyingAsTheBandComes() {
  std::vector<Case> cases;
  for (const double seconds : {0.3, 0.7}) {
    for (const double lsbs : {3.0, 7.0}) {
      std::ostringstream label;
      label << seconds << " s of noise at " << lsbs << " LSB, then the band with a station keying";
      cases.push_back({label.str(), [seconds, lsbs](const Mix& clear, double) {
                         return withQuietNoise(startingAt(clear, bandLeadSeconds), 0.0, seconds,
                                               lsbDbfs(lsbs), 61);
                       }});
    }
  }
  return cases;
}

// A short mute, the band for a moment, then a longer mute: the receiver briefly back between
// two overs.
std::vector<Case> twoShortMutes() {
  const auto pair = [](double at, double first, double between, double second) {
    return std::vector<Stretch>{{at, first}, {at + first + between, second}};
  };
  std::vector<Case> cases =
      mutesAt({{"early: 0.105 s at 1.598 s, the band for 0.124 s, then to 4.6 s",
                pair(1.598, 0.105, 0.124, 2.773)},
               {"early: 0.1 s at 1.55 s, the band for 0.125 s, then 1.112 s",
                pair(1.55, 0.1, 0.125, 1.112)},
               {"mid-stream: 0.087 s at 6.1 s, the band for 0.125 s, then 3 s",
                pair(6.1, 0.087, 0.125, 3.0)},
               {"mid-stream: 0.087 s at 9.2 s, the band for 0.127 s, then 1.112 s",
                pair(9.2, 0.087, 0.127, 1.112)}},
              {{"digital silence", digitalSilence()}, {"noise at 3 LSB", noiseOfLsbs(3.0)}});
  for (Case& c : cases) c.piecesChecked = c.label.find("noise") == std::string::npos;
  return cases;
}

// Full break-in: the radio mutes the receiver under each element its operator keys, for 2 s every
// 5 s.
std::vector<Case> muteRuns() {
  std::vector<Case> cases;
  for (const double muteSeconds : {0.02, 0.04, 0.06}) {
    const MuteRun run{.muteSeconds = muteSeconds, .openSeconds = 0.04, .seconds = 2.0};
    std::ostringstream label;
    label << "digital silence for " << muteSeconds * 1000.0
          << " ms and the band for 40 ms, for 2 s every 5 s";
    cases.push_back({label.str(), [run](const Mix& clear, double) {
                       Mix mix = clear;
                       for (const double at : {3.0, 8.0, 13.0})
                         mix = withMuteRun(std::move(mix), at, run, Mute{});
                       return mix;
                     }});
  }
  return cases;
}

// Full break-in from the first second on: the receiver started while its operator sends, each
// element muted to digital silence and the band heard only between them and in the listening
// pauses between overs, before the band has been heard alone for long.
std::vector<Case> breakInFromTheStart() {
  struct Start {
    double seconds;
    double wpm;
  };
  const Start starts[] = {{0.1, 30.0}, {0.25, 22.0}, {0.4, 36.0},
                          {0.6, 26.0}, {0.8, 34.0},  {1.0, 30.0}};
  const char* const overs[] = {"CQ TEST DF0XX DF0XX", "5NN 001", "TU DF0XX TEST"};
  const double listening[] = {2.5, 3.3, 4.0, 2.9};
  constexpr double breakInSeconds = 25.0;
  std::vector<Case> cases;
  for (const Start& start : starts) {
    std::ostringstream label;
    label << "break-in at " << start.wpm << " WPM from " << start.seconds << " s";
    cases.push_back({label.str(), [start, overs, listening](const Mix& clear, double) {
                       Mix mix = clear;
                       double at = start.seconds;
                       for (std::size_t k = 0; at < start.seconds + breakInSeconds; ++k) {
                         const KeyingTiming timing{.wpm = start.wpm, .jitter = 0.05, .seed = k + 1};
                         const std::vector<Element> elements =
                             morseElements(overs[k % std::size(overs)], timing);
                         mix = withKeyedMutes(std::move(mix), at, elements, Mute{});
                         at += keyedSeconds(elements) + listening[k % std::size(listening)];
                       }
                       return mix;
                     }});
  }
  return cases;
}

// I/Q: the converter's DC offset at the centre, which the mutes keep, or which comes only with
// them.
std::vector<Case> dcOffsetMutes() {
  constexpr double dc = 10.0 * lsb;
  const std::vector<Stretch> stretches{{3.0, 1.0}, {7.0, 1.0}, {11.0, 1.0}, {15.0, 1.0}};
  struct Offset {
    const char* label;
    bool inTheBand;
    double levelDb;
  };
  // A band 20 dB down or more leaves a DC kept all along standing at its own noise: a carrier
  // there reads as such noise does, whether its channel's history holds a mute or not.
  const Offset offsets[] = {{"a DC offset of 10 LSB that the mutes keep", true, 0.0},
                            {"a DC offset of 10 LSB only while muted", false, 0.0},
                            {"a DC offset of 10 LSB only while muted", false, -20.0}};
  std::vector<Case> cases;
  for (const Offset& offset : offsets) {
    const double levelDb = offset.levelDb;
    for (const Level& level : {Level{"alone", digitalSilence()},
                               Level{"with noise 60 dB below the band", noiseBelowTheBand(60.0)}}) {
      const Quiet quiet = [level](double bandDbfs, std::uint64_t seed) {
        Mute mute = level.quiet(bandDbfs, seed);
        mute.dcOffset = dc;
        return mute;
      };
      std::ostringstream label;
      label << "the band";
      if (levelDb < 0.0) label << " " << -levelDb << " dB down";
      label << ", muted for 1 s every 4 s: " << offset.label << ", " << level.label;
      cases.push_back({label.str(),
                       [stretches, quiet](const Mix& clear, double bandDbfs) {
                         return muted(clear, stretches, quiet, bandDbfs);
                       },
                       {levelDb, offset.inTheBand ? dc : 0.0},
                       true});
    }
  }
  return cases;
}

WatchSetup watchSetup(SampleLayout layout) {
  WatchSetup setup{.watchedHz = {}, .closeHz = closeHz, .centreHz = centreHz};
  for (std::size_t i = 0; i < std::size(band); ++i)
    setup.watchedHz.push_back(bandPitchHz(layout, i));
  return setup;
}

// The band at the case's level and DC offset, and how it decodes without any quiet.
struct Reference {
  MixSetup setup;
  Mix mix;
  BandWatch watch;
};

const Reference& reference(SampleLayout layout, const BandLevel& level) {
  static std::map<std::pair<SampleLayout, BandLevel>, Reference> decoded;
  const auto key = std::pair{layout, level};
  auto found = decoded.find(key);
  if (found == decoded.end()) {
    Reference r;
    r.setup = bandSetup(layout, level.levelDb);
    r.setup.dcOffset = level.dcOffset;
    r.mix = synthesize(r.setup);
    r.watch = watchDecoding(decoderFor(layout).get(), r.mix, watchSetup(layout));
    found = decoded.emplace(key, std::move(r)).first;
  }
  return found->second;
}

std::string seconds(const BandWatch& watch, std::uint64_t frame) {
  std::ostringstream out;
  out.precision(3);
  out << std::fixed << static_cast<double>(frame) * watch.hopSeconds << " s";
  return out.str();
}

std::string describe(const BandWatch& watch, const SeenChannel& c) {
  std::ostringstream out;
  out.precision(1);
  out << std::fixed << "channel " << c.id << " at " << c.hz << " Hz (started at frame "
      << c.createdFrame << ", " << seconds(watch, c.createdFrame) << ")";
  return out.str();
}

std::string describe(const BandWatch& watch, const SeenGap& gap) {
  return "gap at frames " + std::to_string(gap.first) + "-" + std::to_string(gap.last) + " (" +
         seconds(watch, gap.first) + " to " + seconds(watch, gap.last + 1) + ")";
}

// Collects a property's offences and reports them as one failure.
class Offences {
 public:
  explicit Offences(std::string property) : property_(std::move(property)) {}
  void add(const std::string& offence) {
    if (count_++ < examplesShown) shown_ += "\n  " + offence;
  }
  ~Offences() {
    if (count_ > 0) ADD_FAILURE() << property_ << ": " << count_ << " times, among them:" << shown_;
  }
  Offences(const Offences&) = delete;
  Offences& operator=(const Offences&) = delete;

 private:
  std::string property_;
  std::size_t count_ = 0;
  std::string shown_;
};

void expectNoChannelStartsInAGap(const BandWatch& watch) {
  Offences offences("a channel started in a gap in reception");
  for (const SeenChannel& c : watch.channels)
    for (const SeenGap& gap : watch.gaps)
      if (c.createdFrame >= gap.first && c.createdFrame <= gap.last)
        offences.add(describe(watch, c) + " in the " + describe(watch, gap));
}

// The block after which the band had reached the frame, or the end.
std::size_t blockAt(const BandWatch& watch, std::uint64_t frame) {
  return static_cast<std::size_t>(
      std::lower_bound(watch.blockFrames.begin(), watch.blockFrames.end(), frame) -
      watch.blockFrames.begin());
}

bool keysAfter(const Mix& mix, std::size_t station, std::size_t frame) {
  const std::vector<float>& envelope = mix.stations[station].envelope;
  return frame < envelope.size() &&
         std::any_of(envelope.begin() + static_cast<std::ptrdiff_t>(frame), envelope.end(),
                     [](float e) { return e > 0.0f; });
}

void expectStationsKeepTheirChannels(const BandWatch& watch, const Mix& mix) {
  Offences offences("a station heard across a gap came back on another channel");
  for (std::size_t g = 0; g < watch.gaps.size(); ++g) {
    const SeenGap& gap = watch.gaps[g];
    // Before a band comes up out of a quiet no station was heard.
    if (!gap.silent) continue;
    const std::size_t before = blockAt(watch, gap.first);
    const std::size_t after = blockAt(watch, gap.last + 1);
    const std::size_t until = g + 1 < watch.gaps.size() ? blockAt(watch, watch.gaps[g + 1].first)
                                                        : watch.blockFrames.size();
    if (before == 0) continue;
    for (std::size_t s = 0; s < std::size(band); ++s) {
      const std::uint64_t id = watch.idsAt[before - 1][s];
      // The gap's last window ends about its last frame's hops into the input.
      if (id == 0 || !keysAfter(mix, s, (gap.last + 1) * watch.hop)) continue;
      for (std::size_t b = after; b < until; ++b) {
        const std::uint64_t now = watch.idsAt[b][s];
        if (now == 0) continue;
        if (now != id) {
          std::ostringstream out;
          out << band[s].call << " at " << bandPitchHz(mix.layout, s) << " Hz: channel " << id
              << " before the " << describe(watch, gap) << ", channel " << now << " after it (at "
              << seconds(watch, watch.blockFrames[b]) << ")";
          offences.add(out.str());
        }
        break;
      }
    }
  }
}

bool nearAny(const ChannelPair& pair, const std::vector<ChannelPair>& pairs, double hz) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const ChannelPair& p) {
    return std::abs(p.lower.hz - pair.lower.hz) <= hz && std::abs(p.upper.hz - pair.upper.hz) <= hz;
  });
}

void expectNoCloseChannels(const BandWatch& watch, const BandWatch& without) {
  std::ostringstream property;
  property << "two channels lay within " << closeHz
           << " Hz of each other where the band without quiet has none";
  Offences offences(property.str());
  for (const ChannelPair& pair : watch.closePairs) {
    if (nearAny(pair, without.closePairs, closeHz)) continue;
    offences.add(describe(watch, pair.lower) + " and " + describe(watch, pair.upper) + ", at " +
                 seconds(watch, pair.frame));
  }
}

bool isCall(const std::string& word) {
  return std::any_of(std::begin(band), std::end(band),
                     [&](const Sent& s) { return word == s.call; });
}

std::optional<std::string> callHolding(const std::string& word) {
  if (word.size() < shortestPiece || isCall(word)) return std::nullopt;
  for (const Sent& s : band)
    if (std::string(s.call).find(word) != std::string::npos) return s.call;
  return std::nullopt;
}

void expectNoFirmPieceOfACall(const BandWatch& watch, const BandWatch& without) {
  Offences offences("a piece of a call read as a whole word, not marked as cut");
  for (const auto& [word, seen] : watch.firmWords) {
    const std::optional<std::string> call = callHolding(word);
    if (!call || without.firmWords.count(word)) continue;
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << "\"" << word << "\" of " << *call << " on channel " << seen.id << " at "
        << seen.hz << " Hz, first at " << seconds(watch, seen.frame) << " in \"" << seen.context
        << "\"";
    offences.add(out.str());
  }
}

void expectSnrsAsWithout(const BandWatch& watch, const BandWatch& without, SampleLayout layout) {
  for (std::size_t s = 0; s < std::size(band); ++s) {
    const float with = watch.snrsAt[s];
    const float before = without.snrsAt[s];
    EXPECT_LE(std::abs(with - before), snrToleranceDb)
        << band[s].call << " at " << bandPitchHz(layout, s) << " Hz read " << with
        << " dB after the flush, " << before << " dB without the quiet (NaN: no channel there)";
    EXPECT_LE(watch.highestAt[s], without.highestAt[s] + snrToleranceDb)
        << band[s].call << " at " << bandPitchHz(layout, s) << " Hz read up to "
        << watch.highestAt[s] << " dB, up to " << without.highestAt[s] << " dB without the quiet";
  }
  const SnrReading& high = watch.highest;
  EXPECT_LE(high.db, without.highest.db + snrToleranceDb)
      << "the highest SNR any channel read: " << high.db << " dB, channel " << high.id << " at "
      << high.hz << " Hz at " << seconds(watch, high.frame) << "; without the quiet "
      << without.highest.db << " dB (channel at " << without.highest.hz << " Hz)";
}

void expectNothingReadAtTheCentre(const BandWatch& watch, const BandWatch& without) {
  EXPECT_TRUE(without.centreReads.empty()) << "the band reads characters at the centre without "
                                              "any quiet";
  Offences offences("a channel at the I/Q centre read characters");
  for (const ReadChannel& read : watch.centreReads)
    offences.add(describe(watch, read.channel) + ": \"" + read.text + "\"");
}

void expectReadAsWithout(SampleLayout layout, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Reference& without = reference(layout, c.bandLevel);
    const Mix mix = c.quieten(without.mix, bandNoiseDbfs(without.setup));
    const BandWatch watch = watchDecoding(decoderFor(layout).get(), mix, watchSetup(layout));
    expectNoChannelStartsInAGap(watch);
    expectStationsKeepTheirChannels(watch, mix);
    expectNoCloseChannels(watch, without.watch);
    if (c.piecesChecked) expectNoFirmPieceOfACall(watch, without.watch);
    expectSnrsAsWithout(watch, without.watch, layout);
    if (c.centreChecked) expectNothingReadAtTheCentre(watch, without.watch);
  }
}

struct Layout {
  const char* name;
  SampleLayout samples;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class QuietBand : public testing::TestWithParam<Layout> {};

TEST_P(QuietBand, NoiseMutesFarBelowTheBand) {
  expectReadAsWithout(GetParam().samples, noiseMutes());
}

TEST_P(QuietBand, AStartInFaintNoise) {
  expectReadAsWithout(GetParam().samples, startsInFaintNoise());
  expectReadAsWithout(GetParam().samples, stationsKeyingAsTheBandComes());
}

TEST_P(QuietBand, TwoShortMutesCloseTogether) {
  expectReadAsWithout(GetParam().samples, twoShortMutes());
}

TEST_P(QuietBand, RunsOfShortDigitalSilence) {
  expectReadAsWithout(GetParam().samples, muteRuns());
}

TEST_P(QuietBand, BreakInFromTheFirstSecond) {
  expectReadAsWithout(GetParam().samples, breakInFromTheStart());
}

INSTANTIATE_TEST_SUITE_P(Layouts, QuietBand,
                         testing::Values(Layout{"audio", SampleLayout::Real},
                                         Layout{"I/Q", SampleLayout::Iq}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return info.param.samples == SampleLayout::Iq ? "Iq" : "Audio";
                         });

TEST(QuietIqBand, MutesWithTheConvertersDcOffset) {
  expectReadAsWithout(SampleLayout::Iq, dcOffsetMutes());
}

}  // namespace
}  // namespace kestrune
