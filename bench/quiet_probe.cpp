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
#include "channel_reads.h"
#include "contest_band.h"
#include "decode_config.h"
#include "decoder.h"
#include "portable_uniform.h"
#include "receiver_block.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using namespace bench;
using namespace test_signal;

// The audio band lasts as long as the recording the program hears; the I/Q band is shorter, as
// synthesising its stations at 192 kHz takes four times the memory.
constexpr double audioSeconds = 80.0;
constexpr double audioRate = 48000.0;
constexpr double iqSeconds = 40.0;
constexpr double iqRate = 192000.0;
// The I/Q centre sits between the band's middle stations, 25 Hz from each.
constexpr double iqCentreHz = 700.0;
// The I/Q band decoded: a few kilohertz around the stations, as a CW segment of a receiver.
constexpr float iqEdgeHz = 4000.0f;

constexpr double splitHz = 10.0;
constexpr double highSnrDb = 20.0;
// A reading further above the band's own highest without stretches is too strong too, whatever
// that highest is.
constexpr double aboveBandDb = 3.0;
// The stations this much weaker than in the recording: a station's first readings run a few dB
// above its later ones, and the band without stretches should read clearly below highSnrDb.
constexpr double weakerDb = 3.0;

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
constexpr unsigned mostThreads = 4;

struct Options {
  std::uint64_t cases = defaultCases;
  std::uint64_t seed = defaultSeed;
  unsigned threads = 0;  // 0: up to mostThreads, as the machine has
  bool iq = false;
  int dcLsb = 0;
  std::optional<std::uint64_t> onlyCase;
  std::optional<std::filesystem::path> wav;
};

constexpr const char* usage =
    "usage: kestrune-quiet-probe [--cases N] [--seed N] [--threads N] [--iq] [--dc LSB]\n"
    "                            [--case K [--wav FILE]]\n";

struct Stretch {
  double atSeconds;
  double seconds;
  std::optional<double> dbfs;  // none: digital silence
};

struct Outcome {
  std::size_t splitAtRead = 0;    // within splitHz of another channel at the same read
  std::size_t splitChannels = 0;  // within splitHz of another channel's frequency at any read
  std::size_t mostChannels = 0;
  double highestSnrDb = -std::numeric_limits<double>::infinity();
};

// The band once, with what every case needs from it.
struct Band {
  Mix mix;
  double seconds;
  double dbfs;  // RMS; for I/Q, I and Q together
  keyloom_config config;
  SampleKind kind;
};

std::uint64_t count(std::string_view name, const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-')
    throw std::invalid_argument(std::string(name) + " needs a whole number");
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--iq") {
      options.iq = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    const char* value = argv[++i];
    if (name == "--cases")
      options.cases = count(name, value);
    else if (name == "--seed")
      options.seed = count(name, value);
    else if (name == "--threads")
      options.threads = static_cast<unsigned>(std::clamp<std::uint64_t>(count(name, value), 1, 64));
    else if (name == "--dc")
      options.dcLsb = static_cast<int>(std::min<std::uint64_t>(count(name, value), 32767));
    else if (name == "--case")
      options.onlyCase = count(name, value);
    else if (name == "--wav")
      options.wav = value;
    else
      throw std::invalid_argument("unknown option " + std::string(name));
  }
  if (options.wav && !options.onlyCase) throw std::invalid_argument("--wav needs --case");
  if (options.dcLsb != 0 && !options.iq) throw std::invalid_argument("--dc needs --iq");
  return options;
}

double rmsDbfs(const Mix& mix) {
  double sum = 0.0;
  for (float x : mix.samples) sum += static_cast<double>(x) * x;
  return 10.0 * std::log10(sum / static_cast<double>(mix.frames));
}

Band makeBand(const Options& options) {
  const double rate = options.iq ? iqRate : audioRate;
  const SampleLayout layout = options.iq ? SampleLayout::Iq : SampleLayout::Real;
  const double seconds = options.iq ? iqSeconds : audioSeconds;
  ContestBand contest = contestBand(seconds, rate, layout, options.iq ? iqCentreHz : 0.0);
  contest.setup.noise->snrDb -= weakerDb;
  Mix mix = synthesize(contest.setup);
  // Every case copies the band; the stations' envelopes are not needed and would take gigabytes.
  mix.stations.clear();
  mix.stations.shrink_to_fit();
  const double dbfs = rmsDbfs(mix);
  const WavFormat format{.sampleRate = static_cast<std::uint32_t>(rate),
                         .channels = options.iq ? 2u : 1u,
                         .frames = mix.frames};
  DecodeOptions decode;
  if (options.iq) {
    decode.lowHz = -iqEdgeHz;
    decode.highHz = iqEdgeHz;
  }
  return {std::move(mix), seconds, dbfs, decodeConfig(decode, format), inputKind(format)};
}

// Case 0 is the band without stretches.
std::vector<Stretch> stretchesOf(std::uint64_t caseNumber, const Options& options,
                                 const Band& band) {
  if (caseNumber == 0) return {};
  std::mt19937_64 source(options.seed * 1000003 + caseNumber);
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

std::vector<std::int16_t> inputOf(const Band& band, const std::vector<Stretch>& stretches,
                                  const Options& options, std::uint64_t caseNumber) {
  Mix mix = band.mix;
  // Each stretch its own noise, apart from every other case's.
  constexpr std::uint64_t mostStretches = 8;
  std::uint64_t seed = (options.seed * 7919 + caseNumber) * mostStretches;
  for (const Stretch& s : stretches)
    mix =
        withMute(std::move(mix), s.atSeconds, s.seconds, Mute{.noiseDbfs = s.dbfs, .seed = seed++});
  std::vector<std::int16_t> pcm = toPcm16(mix.samples);
  if (options.dcLsb != 0) {
    for (std::int16_t& value : pcm)
      value = static_cast<std::int16_t>(std::min(value + options.dcLsb, 32767));
  }
  return pcm;
}

struct Placement {
  float frequencyHz;
  std::uint64_t id;
  auto operator<=>(const Placement&) const = default;
};

// The ids of the channels that lie within splitHz of another, of `placements` in ascending
// frequency.
std::set<std::uint64_t> splitIds(const std::vector<Placement>& placements) {
  std::set<std::uint64_t> ids;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    for (std::size_t j = i + 1; j < placements.size(); ++j) {
      if (placements[j].frequencyHz - placements[i].frequencyHz > splitHz) break;
      if (placements[j].id == placements[i].id) continue;
      ids.insert(placements[i].id);
      ids.insert(placements[j].id);
    }
  }
  return ids;
}

// FFTW makes and destroys plans one at a time within a process, and each decoder has one: the
// decoders of the workers are made and deleted under one lock.
class PlannedDecoder {
 public:
  PlannedDecoder(const Band& band, std::mutex& planning) : planning_(planning) {
    const std::lock_guard lock(planning_);
    decoder_.emplace(band.config, band.kind);
  }
  ~PlannedDecoder() {
    const std::lock_guard lock(planning_);
    decoder_.reset();
  }
  PlannedDecoder(const PlannedDecoder&) = delete;
  PlannedDecoder& operator=(const PlannedDecoder&) = delete;

  KeyloomDecoder& operator*() { return *decoder_; }

 private:
  std::mutex& planning_;
  std::optional<KeyloomDecoder> decoder_;
};

Outcome decode(const Band& band, const std::vector<std::int16_t>& pcm, std::mutex& planning) {
  PlannedDecoder planned(band, planning);
  KeyloomDecoder& decoder = *planned;
  const std::size_t width = band.kind == SampleKind::Iq ? 2 : 1;
  const std::size_t block = receiverBlockFrames(band.config.sample_rate);
  const std::size_t frames = pcm.size() / width;
  ChannelReadClock clock(band.config.sample_rate);
  std::set<std::uint64_t> splitAtRead;
  std::set<Placement> placements;  // every frequency each channel was read at
  Outcome outcome;
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    decoder.process(pcm.data() + at * width, n);
    if (!clock.advance(n)) continue;
    const std::vector<keyloom_channel> channels = currentChannels(decoder);
    std::vector<Placement> read;
    for (const keyloom_channel& channel : channels) {
      read.push_back({channel.frequency_hz, channel.id});
      outcome.highestSnrDb = std::max(outcome.highestSnrDb, static_cast<double>(channel.snr_db));
    }
    splitAtRead.merge(splitIds(read));
    placements.insert(read.begin(), read.end());
    outcome.mostChannels = std::max(outcome.mostChannels, channels.size());
  }
  outcome.splitAtRead = splitAtRead.size();
  outcome.splitChannels = splitIds({placements.begin(), placements.end()}).size();
  return outcome;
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
               const Outcome& outcome) {
  std::printf("case %3llu: split %2zu (%zu at one read), most %2zu, highest %5.1f dB%s | %s\n",
              static_cast<unsigned long long>(caseNumber), outcome.splitChannels,
              outcome.splitAtRead, outcome.mostChannels, outcome.highestSnrDb,
              outcome.highestSnrDb > highSnrDb ? " HIGH" : "     ", describe(stretches).c_str());
}

void runOne(const Band& band, const Options& options, std::uint64_t caseNumber) {
  const std::vector<Stretch> stretches = stretchesOf(caseNumber, options, band);
  const std::vector<std::int16_t> pcm = inputOf(band, stretches, options, caseNumber);
  if (options.wav)
    writeWavPcm16(*options.wav, pcm, band.kind == SampleKind::Iq ? 2 : 1, band.config.sample_rate);
  std::mutex planning;
  printCase(caseNumber, stretches, decode(band, pcm, planning));
}

std::vector<Outcome> decodeAll(const Band& band, const Options& options) {
  const std::uint64_t total = options.cases + 1;  // case 0: the band without stretches
  std::vector<Outcome> outcomes(total);
  std::atomic<std::uint64_t> next = 0;
  std::vector<std::exception_ptr> failures(total);
  std::mutex planning;
  const auto work = [&] {
    for (std::uint64_t c = next++; c < total; c = next++) {
      try {
        const std::vector<Stretch> stretches = stretchesOf(c, options, band);
        outcomes[c] = decode(band, inputOf(band, stretches, options, c), planning);
      } catch (...) {
        failures[c] = std::current_exception();
      }
    }
  };
  unsigned threads = options.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, mostThreads);
  std::vector<std::jthread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
  workers.clear();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return outcomes;
}

void runAll(const Band& band, const Options& options) {
  const std::vector<Outcome> outcomes = decodeAll(band, options);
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
  const auto cases = static_cast<unsigned long long>(options.cases);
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
  if (options.cases > 0)
    std::printf("highest SNR: %.1f dB (case %llu); band without stretches: %.1f dB\n",
                outcomes[highestCase].highestSnrDb, static_cast<unsigned long long>(highestCase),
                outcomes[0].highestSnrDb);
}

void run(const Options& options) {
  const Band band = makeBand(options);
  const std::string offset =
      options.dcLsb != 0 ? ", DC offset " + std::to_string(options.dcLsb) + " LSB" : "";
  std::printf(
      "%s band of %zu stations, %.0f s at %.0f Hz, decoded %g to %g Hz, %.1f dBFS RMS%s; "
      "seed %llu\n",
      options.iq ? "I/Q" : "audio", contestStations().size(), band.seconds, band.mix.sampleRate,
      band.config.low_hz, band.config.high_hz, band.dbfs, offset.c_str(),
      static_cast<unsigned long long>(options.seed));
  if (options.onlyCase)
    runOne(band, options, *options.onlyCase);
  else
    runAll(band, options);
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  try {
    kestrune::run(kestrune::parse(argc, argv));
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::invalid_argument& failure) {
    std::fprintf(stderr, "kestrune-quiet-probe: %s\n%s", failure.what(), kestrune::usage);
  } catch (const kestrune::KeyloomError& failure) {
    std::fprintf(stderr, "kestrune-quiet-probe: %s\n",
                 kestrune::bench::failureText(failure).c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kestrune-quiet-probe: %s\n", failure.what());
  }
  return 1;
}
