// kestrune-break-in-probe: a receiver started while its operator already sends in full break-in,
// which mutes it to digital silence under each element the operator keys, before the band has been
// heard for long. The operator keys random contest overs (a CQ, an exchange of 5NN and a serial, a
// TU with the call) at 22 to 36 WPM from a random start, most 0.1 to 1 s into the input, some 1.5
// or 3 s, with listening pauses of 2.5 to 4 s, for 25 s; the contest band is muted under every
// mark. With --faint a case is instead a receiver started while its radio is muted: the sound
// card's noise at 3 to 7 LSB RMS before the band, for 0.3 s in half the cases, 0.2 to 1.5 s in the
// rest. Each case is decoded in the receiver's block size, its channels read every 75 ms of input
// as the program reads them; a channel within 20 Hz of a station is that station's. Per case, and
// in total by how the case begins, it prints:
// - the highest SNR read of any channel at any read, and whether it exceeds the band alone's
//   highest by more than 3 dB;
// - the stations read too strong: more than 3 dB above the station's own highest in the band
//   alone, at some read;
// - the stations whose final SNR, at the last read that finds them, lies more than 3 dB above or
//   below the band alone's, or that the case never reads;
// - split channels (within 10 Hz of another channel's frequency at any read, and at one read),
//   stray channels (never within 20 Hz of a station; how many read an SNR above the -10 dB of a
//   channel without key-down frames) and the most channels at one read.
// A station the band alone never reads is not judged. The band alone comes first, as case 0, with
// each station's readings. Cases come from fixed seeds: the same options give the same input on
// every build.
//
//   kestrune-break-in-probe [--cases N] [--seed N] [--threads N] [--iq] [--faint]
//                           [--case K [--wav FILE]]
//
// --iq decodes the band as I/Q at 192 kHz, its stations either side of the centre. --case runs one
// case alone and prints its overs; --wav writes its input for keyloom-decode.
#include "band_probe.h"
#include "contest_band.h"
#include "portable_uniform.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {
namespace {

using namespace bench;
using namespace test_signal;

// Break-in.
constexpr double earlyShare = 0.75;  // of the cases, beginning 0.1 to 1 s into the input
constexpr double earliestStartSeconds = 0.1;
constexpr double latestEarlyStartSeconds = 1.0;
constexpr double laterStartsSeconds[] = {1.5, 3.0};
constexpr double slowestWpm = 22.0;
constexpr double fastestWpm = 36.0;
constexpr double keyingJitter = 0.05;
constexpr double shortestListeningSeconds = 2.5;
constexpr double longestListeningSeconds = 4.0;
constexpr double breakInSeconds = 25.0;  // overs begin as long as this after the first
constexpr double answeredCqShare = 0.7;
constexpr double answeredTuShare = 0.6;
constexpr int mostFirstSerial = 400;
constexpr const char* operatorCalls[] = {"DF0XX", "OE2KTV", "K3ZQ", "9A1PJ", "SM5YHT", "VK2GR"};

// A start in the sound card's faint noise.
constexpr double lsb = 1.0 / 32768.0;  // of 16-bit input, full scale being 1
constexpr double fixedNoiseShare = 0.5;
constexpr double fixedNoiseSeconds = 0.3;
constexpr double shortestNoiseSeconds = 0.2;
constexpr double longestNoiseSeconds = 1.5;
constexpr double faintestLsbs = 3.0;
constexpr double loudestLsbs = 7.0;

constexpr std::uint64_t defaultCases = 40;
constexpr std::uint64_t defaultSeed = 5100;

constexpr const char* breakInGroups[] = {"break-in begins 0.1-1.0 s into the input",
                                         "break-in begins 1.5 or 3.0 s into the input"};
constexpr const char* faintGroups[] = {"0.3 s of faint noise before the band",
                                       "0.2-1.5 s of faint noise before the band"};
static_assert(std::size(breakInGroups) == std::size(faintGroups));

struct Options {
  ProbeOptions probe{.cases = defaultCases, .seed = defaultSeed};
  bool faint = false;
};

constexpr const char* usage =
    "usage: kestrune-break-in-probe [--cases N] [--seed N] [--threads N] [--iq] [--faint]\n"
    "                               [--case K [--wav FILE]]\n";

struct Over {
  double atSeconds;
  std::string text;
  std::vector<Element> elements;
};

struct BreakIn {
  std::size_t group;  // into breakInGroups
  double startSeconds;
  double wpm;
  std::vector<Over> overs;
};

struct FaintStart {
  std::size_t group;  // into faintGroups
  double seconds;
  double lsbs;
  std::uint64_t seed;
};

// Case 0 is the band alone.
using Case = std::variant<std::monostate, BreakIn, FaintStart>;

enum class OverKind { Cq, Exchange, Thanks };
constexpr std::uint64_t overKinds = 3;

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (readProbeOption(options.probe, argc, argv, i)) continue;
    const std::string_view name = argv[i];
    if (name != "--faint") throw std::invalid_argument("unknown option " + std::string(name));
    options.faint = true;
  }
  checkProbeOptions(options.probe);
  return options;
}

template <typename T, std::size_t N>
const T& pickOf(std::mt19937_64& source, const T (&list)[N]) {
  return list[source() % N];
}

std::string overText(OverKind kind, const std::string& call, int serial, std::mt19937_64& source) {
  switch (kind) {
    case OverKind::Cq: {
      const std::string forms[] = {"CQ TEST " + call + " " + call,
                                   "CQ " + call + " " + call + " TEST",
                                   "TEST " + call + " " + call};
      return pickOf(source, forms);
    }
    case OverKind::Exchange: {
      char number[16];
      std::snprintf(number, sizeof number, "5NN %03d", serial);
      const auto callers = contestStations();
      const std::string answering = std::string(callers[source() % callers.size()].call) + " ";
      const std::string forms[] = {number, answering + number};
      return pickOf(source, forms);
    }
    case OverKind::Thanks: {
      const std::string forms[] = {"TU " + call + " TEST", "TU " + call, "TU"};
      return pickOf(source, forms);
    }
  }
  return {};
}

// A running station's next over: a CQ is answered or called again, an exchange thanked, and a
// thanks answered by the next caller or followed by a CQ.
OverKind nextOver(OverKind kind, std::mt19937_64& source) {
  const double pick = portableUniform(source, 0.0, 1.0);
  switch (kind) {
    case OverKind::Cq:
      return pick < answeredCqShare ? OverKind::Exchange : OverKind::Cq;
    case OverKind::Exchange:
      return OverKind::Thanks;
    case OverKind::Thanks:
      return pick < answeredTuShare ? OverKind::Exchange : OverKind::Cq;
  }
  return OverKind::Cq;
}

BreakIn breakInOf(std::mt19937_64& source) {
  BreakIn breakIn{};
  const double pick = portableUniform(source, 0.0, 1.0);
  if (pick < earlyShare) {
    breakIn.startSeconds = portableUniform(source, earliestStartSeconds, latestEarlyStartSeconds);
  } else {
    breakIn.group = 1;
    breakIn.startSeconds = pickOf(source, laterStartsSeconds);
  }
  breakIn.wpm = portableUniform(source, slowestWpm, fastestWpm);
  const std::string call = pickOf(source, operatorCalls);
  int serial = 1 + static_cast<int>(source() % mostFirstSerial);
  auto kind = static_cast<OverKind>(source() % overKinds);
  for (double at = breakIn.startSeconds; at < breakIn.startSeconds + breakInSeconds;) {
    std::string text = overText(kind, call, serial, source);
    if (kind == OverKind::Exchange) ++serial;
    const KeyingTiming timing{.wpm = breakIn.wpm, .jitter = keyingJitter, .seed = source()};
    std::vector<Element> elements = morseElements(text, timing);
    const double keyed = keyedSeconds(elements);
    breakIn.overs.push_back({at, std::move(text), std::move(elements)});
    at += keyed + portableUniform(source, shortestListeningSeconds, longestListeningSeconds);
    kind = nextOver(kind, source);
  }
  return breakIn;
}

FaintStart faintStartOf(std::mt19937_64& source) {
  FaintStart start{};
  start.seconds = fixedNoiseSeconds;
  if (portableUniform(source, 0.0, 1.0) >= fixedNoiseShare) {
    start.group = 1;
    start.seconds = portableUniform(source, shortestNoiseSeconds, longestNoiseSeconds);
  }
  start.lsbs = portableUniform(source, faintestLsbs, loudestLsbs);
  start.seed = source();
  return start;
}

Case caseOf(std::uint64_t caseNumber, const Options& options) {
  if (caseNumber == 0) return {};
  std::mt19937_64 source(options.probe.seed * 1000003 + caseNumber);
  if (options.faint) return faintStartOf(source);
  return breakInOf(source);
}

std::vector<std::int16_t> inputOf(const ProbeBand& band, const Case& c) {
  Mix mix = band.mix;
  if (const auto* breakIn = std::get_if<BreakIn>(&c)) {
    for (const Over& over : breakIn->overs)
      mix = withKeyedMutes(std::move(mix), over.atSeconds, over.elements, Mute{});
  } else if (const auto* faint = std::get_if<FaintStart>(&c)) {
    const double dbfs = 20.0 * std::log10(faint->lsbs * lsb);
    mix = withQuietNoise(std::move(mix), 0.0, faint->seconds, dbfs, faint->seed);
  }
  return toPcm16(mix.samples);
}

std::optional<std::size_t> groupOf(const Case& c) {
  if (const auto* breakIn = std::get_if<BreakIn>(&c)) return breakIn->group;
  if (const auto* faint = std::get_if<FaintStart>(&c)) return faint->group;
  return std::nullopt;
}

std::string describe(const Case& c) {
  char text[96];
  if (const auto* breakIn = std::get_if<BreakIn>(&c)) {
    std::snprintf(text, sizeof text, "break-in from %.3f s at %.1f WPM, %zu overs",
                  breakIn->startSeconds, breakIn->wpm, breakIn->overs.size());
  } else if (const auto* faint = std::get_if<FaintStart>(&c)) {
    std::snprintf(text, sizeof text, "noise at %.1f LSB for %.3f s before the band", faint->lsbs,
                  faint->seconds);
  } else {
    return "the band alone";
  }
  return text;
}

// A case's readings against the band alone's.
struct Verdict {
  bool aboveBand = false;  // its highest, over the band alone's highest
  std::vector<std::size_t> tooStrong;
  std::vector<std::size_t> finalsAbove;
  std::vector<std::size_t> finalsBelow;  // or never read
};

bool everRead(const StationReads& station) { return station.finalDb.has_value(); }

// A station the band alone never reads is judged by nothing.
Verdict judge(const ProbeReads& reads, const ProbeReads& alone) {
  Verdict verdict;
  verdict.aboveBand = reads.highestSnrDb > alone.highestSnrDb + aboveBandDb;
  for (std::size_t s = 0; s < reads.stations.size(); ++s) {
    const StationReads& read = reads.stations[s];
    const StationReads& own = alone.stations[s];
    if (!everRead(own)) continue;
    if (read.highestDb > own.highestDb + aboveBandDb) verdict.tooStrong.push_back(s);
    if (!everRead(read) || *read.finalDb < *own.finalDb - aboveBandDb)
      verdict.finalsBelow.push_back(s);
    else if (*read.finalDb > *own.finalDb + aboveBandDb)
      verdict.finalsAbove.push_back(s);
  }
  return verdict;
}

// "12.3 dB at 4.500 s".
std::string reading(double db, double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f dB at %.3f s", db, seconds);
  return text;
}

std::string finalReading(const StationReads& station) {
  return everRead(station) ? reading(*station.finalDb, station.finalAtSeconds) : "never read";
}

void printStations(const ProbeReads& reads) {
  const auto stations = contestStations();
  for (std::size_t s = 0; s < reads.stations.size(); ++s) {
    const StationReads& station = reads.stations[s];
    if (everRead(station))
      std::printf("    %-6s highest %s, final %s\n", stations[s].call,
                  reading(station.highestDb, station.highestAtSeconds).c_str(),
                  finalReading(station).c_str());
    else
      std::printf("    %-6s never read, so judged by nothing\n", stations[s].call);
  }
}

void printFinals(const char* how, const std::vector<std::size_t>& list, const ProbeReads& reads,
                 const ProbeReads& alone) {
  const auto stations = contestStations();
  for (std::size_t s : list)
    std::printf("    final %s: %s %s, alone %s\n", how, stations[s].call,
                finalReading(reads.stations[s]).c_str(), finalReading(alone.stations[s]).c_str());
}

void printCase(std::uint64_t caseNumber, const Case& c, const ProbeReads& reads,
               const ProbeReads& alone) {
  const Verdict verdict = judge(reads, alone);
  std::printf(
      "case %3llu: highest %5.1f dB%s, too strong %zu, finals above %zu, below %zu, split %zu (%zu "
      "at one read), stray %zu (%zu with an SNR), most %zu | %s\n",
      static_cast<unsigned long long>(caseNumber), reads.highestSnrDb,
      verdict.aboveBand ? " HIGH" : "     ", verdict.tooStrong.size(), verdict.finalsAbove.size(),
      verdict.finalsBelow.size(), reads.splitChannels, reads.splitAtRead, reads.strayChannels,
      reads.straysWithSnr, reads.mostChannels, describe(c).c_str());
  const auto stations = contestStations();
  for (std::size_t s : verdict.tooStrong)
    std::printf("    too strong: %s %s, alone %.1f dB\n", stations[s].call,
                reading(reads.stations[s].highestDb, reads.stations[s].highestAtSeconds).c_str(),
                alone.stations[s].highestDb);
  printFinals("above", verdict.finalsAbove, reads, alone);
  printFinals("below", verdict.finalsBelow, reads, alone);
}

// The cases that found any station so, and how many stations they found.
struct Tally {
  std::size_t cases = 0;
  std::size_t stations = 0;

  void add(const std::vector<std::size_t>& found) {
    cases += found.empty() ? 0 : 1;
    stations += found.size();
  }
};

struct GroupTotals {
  std::size_t cases = 0;
  std::size_t aboveBand = 0;
  Tally tooStrong;
  Tally finalsAbove;
  Tally finalsBelow;
  std::size_t split = 0;
  std::size_t splitAtRead = 0;
  std::size_t stray = 0;
  std::size_t straysWithSnr = 0;
  std::size_t mostChannels = 0;
  double highestDb = -std::numeric_limits<double>::infinity();
  std::uint64_t highestCase = 0;
};

void add(GroupTotals& totals, std::uint64_t caseNumber, const ProbeReads& reads,
         const ProbeReads& alone) {
  const Verdict verdict = judge(reads, alone);
  ++totals.cases;
  totals.aboveBand += verdict.aboveBand ? 1 : 0;
  totals.tooStrong.add(verdict.tooStrong);
  totals.finalsAbove.add(verdict.finalsAbove);
  totals.finalsBelow.add(verdict.finalsBelow);
  totals.split += reads.splitChannels;
  totals.splitAtRead += reads.splitAtRead;
  totals.stray += reads.strayChannels;
  totals.straysWithSnr += reads.straysWithSnr;
  totals.mostChannels = std::max(totals.mostChannels, reads.mostChannels);
  if (reads.highestSnrDb > totals.highestDb) {
    totals.highestDb = reads.highestSnrDb;
    totals.highestCase = caseNumber;
  }
}

void printTotals(const char* group, const GroupTotals& t) {
  std::printf(
      "%s: %zu cases\n"
      "  highest read more than %.0f dB above the band alone's: %zu of %zu\n"
      "  a station read more than %.0f dB above its own highest alone: %zu of %zu (%zu "
      "stations)\n"
      "  a final SNR more than %.0f dB above the band alone's: %zu of %zu (%zu stations); below "
      "or never read: %zu of %zu (%zu stations)\n"
      "  highest SNR %.1f dB (case %llu); split channels %zu (%zu at one read); stray channels "
      "%zu (%zu with an SNR); most channels %zu\n",
      group, t.cases, aboveBandDb, t.aboveBand, t.cases, aboveBandDb, t.tooStrong.cases, t.cases,
      t.tooStrong.stations, aboveBandDb, t.finalsAbove.cases, t.cases, t.finalsAbove.stations,
      t.finalsBelow.cases, t.cases, t.finalsBelow.stations, t.highestDb,
      static_cast<unsigned long long>(t.highestCase), t.split, t.splitAtRead, t.stray,
      t.straysWithSnr, t.mostChannels);
}

void runAll(const ProbeBand& band, const Options& options) {
  const std::vector<ProbeReads> outcomes = decodeCases(
      band, options.probe, [&](std::uint64_t c) { return inputOf(band, caseOf(c, options)); });
  const ProbeReads& alone = outcomes[0];
  GroupTotals aloneTotals;
  GroupTotals totals[std::size(breakInGroups)];
  for (std::uint64_t c = 0; c < outcomes.size(); ++c) {
    const Case drawn = caseOf(c, options);
    printCase(c, drawn, outcomes[c], alone);
    if (c == 0) printStations(alone);
    const std::optional<std::size_t> group = groupOf(drawn);
    add(group ? totals[*group] : aloneTotals, c, outcomes[c], alone);
  }
  printTotals("the band alone", aloneTotals);
  for (std::size_t g = 0; g < std::size(totals); ++g)
    printTotals(options.faint ? faintGroups[g] : breakInGroups[g], totals[g]);
}

// One case against the band alone, with the overs it keys.
void runOne(const ProbeBand& band, const Options& options) {
  ProbeOptions alone = options.probe;
  alone.onlyCase = 0;
  alone.wav.reset();
  const auto input = [&](std::uint64_t c) { return inputOf(band, caseOf(c, options)); };
  const ProbeReads aloneReads = decodeOneCase(band, alone, input);
  const std::uint64_t caseNumber = *options.probe.onlyCase;
  const Case drawn = caseOf(caseNumber, options);
  printCase(caseNumber, drawn, decodeOneCase(band, options.probe, input), aloneReads);
  if (const auto* breakIn = std::get_if<BreakIn>(&drawn))
    for (const Over& over : breakIn->overs)
      std::printf("    over at %.3f s: %s\n", over.atSeconds, over.text.c_str());
}

void run(const Options& options) {
  const ProbeBand band = probeBand(options.probe.iq);
  std::printf("%s; seed %llu\n", describeBand(band).c_str(),
              static_cast<unsigned long long>(options.probe.seed));
  if (options.probe.onlyCase)
    runOne(band, options);
  else
    runAll(band, options);
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  return kestrune::bench::runProbe("kestrune-break-in-probe", kestrune::usage,
                                   [&] { kestrune::run(kestrune::parse(argc, argv)); });
}
