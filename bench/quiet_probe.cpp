// kestrune-quiet-probe: puts random quiet stretches into the contest band, as a radio muted while
// its operator transmits delivers them, or one started during a transmission, and decodes each
// case in the receiver's block size, reading the channels every 75 ms of input as the program
// does. A stretch is digital silence or a sound card's noise 60 to 90 dB below the band, 0.05 to
// 3 s long (log-uniform), at a random place; some cases start in one, some have two close
// together. The stations are 3 dB weaker than in the recording, so that the band without
// stretches reads clearly below 20 dB. Per case and in total it prints:
// - the split channels: channels read within 10 Hz of another channel's frequency at some read,
//   by id, and how many of them lay so close to another at the same read;
// - the most channels at one read;
// - the highest SNR read, marking a case where it exceeds 20 dB, and counting the cases where it
//   exceeds the band's own highest without stretches by more than 3 dB.
// The band without stretches comes first, as case 0, for reference. Cases come from fixed seeds:
// the same options give the same input on every build.
//
//   kestrune-quiet-probe [--cases N] [--seed N] [--threads N] [--iq] [--dc LSB]
//                        [--case K [--wav FILE]]
//
// --iq decodes the band as I/Q at 192 kHz, its stations either side of the centre; --dc adds a
// converter's DC offset to I and Q that stays through every stretch (digital silence then holds
// the offset alone). --case runs one case alone, --wav writes its input for keyloom-decode.
#include "band_probe.h"
#include "portable_uniform.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

using namespace bench;
using namespace test_signal;

constexpr double highSnrDb = 20.0;

// The stretches of a case.
constexpr double shortestStretchSeconds = 0.05;
constexpr double longestStretchSeconds = 3.0;
constexpr double leastDepthDb = 60.0;  // below the band
constexpr double mostDepthDb = 90.0;
constexpr double silenceShare = 0.35;
constexpr double startInQuietShare = 0.2;
constexpr double closePairShare = 0.25;
constexpr double closestOpeningSeconds = 0.05;  // band between two close stretches
constexpr double widestOpeningSeconds = 0.3;
constexpr double oneStretchShare = 0.5;
constexpr double twoStretchesShare = 0.35;  // the rest have three
constexpr double endMarginSeconds = 1.0;

constexpr std::uint64_t defaultCases = 140;
constexpr std::uint64_t defaultSeed = 4600;

struct Options {
  ProbeOptions probe{.cases = defaultCases, .seed = defaultSeed};
  int dcLsb = 0;
};

constexpr const char* usage =
    "usage: kestrune-quiet-probe [--cases N] [--seed N] [--threads N] [--iq] [--dc LSB]\n"
    "                            [--case K [--wav FILE]]\n";

struct Stretch {
  double atSeconds;
  double seconds;
  std::optional<double> dbfs;  // none: digital silence
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (readProbeOption(options.probe, argc, argv, i)) continue;
    const std::string_view name = argv[i];
    if (name != "--dc") throw std::invalid_argument("unknown option " + std::string(name));
    if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    options.dcLsb = static_cast<int>(std::min<std::uint64_t>(wholeNumber(name, argv[++i]), 32767));
  }
  checkProbeOptions(options.probe);
  if (options.dcLsb != 0 && !options.probe.iq) throw std::invalid_argument("--dc needs --iq");
  return options;
}

// Case 0 is the band without stretches.
std::vector<Stretch> stretchesOf(std::uint64_t caseNumber, const Options& options,
                                 const ProbeBand& band) {
  if (caseNumber == 0) return {};
  std::mt19937_64 source(options.probe.seed * 1000003 + caseNumber);
  const double pick = portableUniform(source, 0.0, 1.0);
  const int stretches = pick < oneStretchShare                       ? 1
                        : pick < oneStretchShare + twoStretchesShare ? 2
                                                                     : 3;
  const bool startsQuiet = portableUniform(source, 0.0, 1.0) < startInQuietShare;
  const bool closePair = stretches > 1 && portableUniform(source, 0.0, 1.0) < closePairShare;
  std::vector<Stretch> list;
  for (int i = 0; i < stretches; ++i) {
    const double seconds = std::exp(
        portableUniform(source, std::log(shortestStretchSeconds), std::log(longestStretchSeconds)));
    const bool silence = portableUniform(source, 0.0, 1.0) < silenceShare;
    const double depth = portableUniform(source, leastDepthDb, mostDepthDb);
    double at = portableUniform(source, 0.0, band.seconds - seconds - endMarginSeconds);
    if (i == 0 && startsQuiet) at = 0.0;
    if (i == 1 && closePair)
      at = list[0].atSeconds + list[0].seconds +
           portableUniform(source, closestOpeningSeconds, widestOpeningSeconds);
    list.push_back({at, seconds, silence ? std::nullopt : std::optional(band.dbfs - depth)});
  }
  return list;
}

std::vector<std::int16_t> inputOf(const ProbeBand& band, const Options& options,
                                  std::uint64_t caseNumber) {
  Mix mix = band.mix;
  // Each stretch its own noise, apart from every other case's.
  constexpr std::uint64_t mostStretches = 8;
  std::uint64_t seed = (options.probe.seed * 7919 + caseNumber) * mostStretches;
  for (const Stretch& s : stretchesOf(caseNumber, options, band))
    mix =
        withMute(std::move(mix), s.atSeconds, s.seconds, Mute{.noiseDbfs = s.dbfs, .seed = seed++});
  std::vector<std::int16_t> pcm = toPcm16(mix.samples);
  if (options.dcLsb != 0) {
    for (std::int16_t& value : pcm)
      value = static_cast<std::int16_t>(std::min(value + options.dcLsb, 32767));
  }
  return pcm;
}

std::string describe(const std::vector<Stretch>& stretches) {
  if (stretches.empty()) return "no stretch";
  std::string text;
  char part[80];
  for (const Stretch& s : stretches) {
    if (s.dbfs)
      std::snprintf(part, sizeof part, "%snoise %.0f dBFS %.3f+%.3f", text.empty() ? "" : ", ",
                    *s.dbfs, s.atSeconds, s.seconds);
    else
      std::snprintf(part, sizeof part, "%ssilence %.3f+%.3f", text.empty() ? "" : ", ", s.atSeconds,
                    s.seconds);
    text += part;
  }
  return text;
}

void printCase(std::uint64_t caseNumber, const std::vector<Stretch>& stretches,
               const ProbeReads& outcome) {
  std::printf("case %3llu: split %2zu (%zu at one read), most %2zu, highest %5.1f dB%s | %s\n",
              static_cast<unsigned long long>(caseNumber), outcome.splitChannels,
              outcome.splitAtRead, outcome.mostChannels, outcome.highestSnrDb,
              outcome.highestSnrDb > highSnrDb ? " HIGH" : "     ", describe(stretches).c_str());
}

void runAll(const ProbeBand& band, const Options& options, const CaseInput& input) {
  const std::vector<ProbeReads> outcomes = decodeCases(band, options.probe, input);
  std::size_t split = 0;
  std::size_t splitAtRead = 0;
  std::size_t high = 0;
  std::size_t aboveBand = 0;
  std::uint64_t highestCase = 1;
  for (std::uint64_t c = 0; c < outcomes.size(); ++c) {
    printCase(c, stretchesOf(c, options, band), outcomes[c]);
    if (c == 0) continue;
    split += outcomes[c].splitChannels;
    splitAtRead += outcomes[c].splitAtRead;
    if (outcomes[c].highestSnrDb > highSnrDb) ++high;
    if (outcomes[c].highestSnrDb > outcomes[0].highestSnrDb + aboveBandDb) ++aboveBand;
    if (outcomes[c].highestSnrDb > outcomes[highestCase].highestSnrDb) highestCase = c;
  }
  const auto cases = static_cast<unsigned long long>(options.probe.cases);
  std::printf(
      "split channels (read within %.0f Hz of another channel's frequency at any read): %zu over "
      "%llu cases; band without stretches: %zu\n",
      splitHz, split, cases, outcomes[0].splitChannels);
  std::printf(
      "split channels at one read (within %.0f Hz of another at the same read): %zu over %llu "
      "cases; band without stretches: %zu\n",
      splitHz, splitAtRead, cases, outcomes[0].splitAtRead);
  std::printf("cases reading a channel above %.0f dB: %zu of %llu\n", highSnrDb, high, cases);
  std::printf(
      "cases reading a channel more than %.0f dB above the band without stretches: %zu of "
      "%llu\n",
      aboveBandDb, aboveBand, cases);
  if (options.probe.cases > 0)
    std::printf("highest SNR: %.1f dB (case %llu); band without stretches: %.1f dB\n",
                outcomes[highestCase].highestSnrDb, static_cast<unsigned long long>(highestCase),
                outcomes[0].highestSnrDb);
}

void run(const Options& options) {
  const ProbeBand band = probeBand(options.probe.iq);
  const std::string offset =
      options.dcLsb != 0 ? ", DC offset " + std::to_string(options.dcLsb) + " LSB" : "";
  std::printf("%s%s; seed %llu\n", describeBand(band).c_str(), offset.c_str(),
              static_cast<unsigned long long>(options.probe.seed));
  const CaseInput input = [&](std::uint64_t c) { return inputOf(band, options, c); };
  if (options.probe.onlyCase) {
    const std::uint64_t c = *options.probe.onlyCase;
    printCase(c, stretchesOf(c, options, band), decodeOneCase(band, options.probe, input));
  } else {
    runAll(band, options, input);
  }
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  return kestrune::bench::runProbe("kestrune-quiet-probe", kestrune::usage,
                                   [&] { kestrune::run(kestrune::parse(argc, argv)); });
}
