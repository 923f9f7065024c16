/*
 * Builds the contest band once, as audio or as I/Q, and decodes each case's 16-bit input on a
 * decoder of its own, fed in the receiver's block size. At each read the clock allows, it takes
 * the current channels and records three things: every station's highest and final SNR, the
 * channels that never lay near a station, and the channels that came within splitHz of another.
 * decodeCases spreads the cases over worker threads that pull case numbers from one atomic
 * counter. Decoders are made and deleted under the shared planning mutex. The probes also share
 * the option parsing here and runProbe's mapping of exceptions to an exit status.
 */
#include "band_probe.h"

#include "channel_reads.h"
#include "contest_band.h"
#include "decode_config.h"
#include "receiver_block.h"
#include "test_signal/wav_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace kestrune::bench {
namespace {

using namespace test_signal;

constexpr double audioSeconds = 80.0;
constexpr double audioRate = 48000.0;
// Synthesising the stations at 192 kHz takes four times the memory.
constexpr double iqSeconds = 40.0;
constexpr double iqRate = 192000.0;
constexpr double iqCentreHz = 700.0;
// A CW segment of a receiver.
constexpr float iqEdgeHz = 4000.0f;
// A station's first readings run a few dB above its later ones.
constexpr double weakerDb = 3.0;
// Less than half the stations' spacing of 50 Hz, so that a channel at the I/Q centre is no
// station's.
constexpr double stationReachHz = 20.0;
constexpr unsigned mostThreads = 4;
// The SNR a channel reads until it has key-down frames.
constexpr double snrFloorDb = -10.0;

double rmsDbfs(const Mix& mix) {
  double sum = 0.0;
  for (float x : mix.samples) sum += static_cast<double>(x) * x;
  return 10.0 * std::log10(sum / static_cast<double>(mix.frames));
}

// The defaulted ordering compares frequency first and then id, so a std::set of these is in the
// ascending frequency order that splitIds needs.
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

// The station a channel at `hz` belongs to, if any.
std::optional<std::size_t> stationAt(const ProbeBand& band, double hz) {
  for (std::size_t s = 0; s < band.stationHz.size(); ++s)
    if (std::abs(hz - band.stationHz[s]) < stationReachHz) return s;
  return std::nullopt;
}

// FFTW makes and destroys plans one at a time within a process, and each decoder has one: a
// decoder older than the library's own planner lock must be made and deleted under this one.
std::mutex planning;

// Both construction and destruction take the planning lock. The optional lets the decoder be made
// and destroyed inside that lock's scope, and deleting copies means it is destroyed only once.
class PlannedDecoder {
 public:
  explicit PlannedDecoder(const ProbeBand& band) {
    const std::lock_guard lock(planning);
    decoder_.emplace(band.config, band.kind);
  }
  ~PlannedDecoder() {
    const std::lock_guard lock(planning);
    decoder_.reset();
  }
  PlannedDecoder(const PlannedDecoder&) = delete;
  PlannedDecoder& operator=(const PlannedDecoder&) = delete;

  KeyloomDecoder& operator*() { return *decoder_; }

 private:
  std::optional<KeyloomDecoder> decoder_;
};

// Which channels were ever read as a station's, and the highest SNR of each read as none's.
struct Belonging {
  std::set<std::uint64_t> stations;
  std::map<std::uint64_t, double> strays;
};

// Takes one read of the channels into `reads`: a station reads the highest of its channels.
void takeRead(const ProbeBand& band, const std::vector<keyloom_channel>& channels, double seconds,
              ProbeReads& reads, Belonging& belonging) {
  std::vector<std::optional<double>> stationDb(reads.stations.size());
  for (const keyloom_channel& channel : channels) {
    const double db = channel.snr_db;
    // This includes stray channels.
    reads.highestSnrDb = std::max(reads.highestSnrDb, db);
    const std::optional<std::size_t> s = stationAt(band, channel.frequency_hz);
    if (!s) {
      // The first read inserts the SNR, and later reads keep the maximum.
      const auto [stray, added] = belonging.strays.try_emplace(channel.id, db);
      if (!added) stray->second = std::max(stray->second, db);
      continue;
    }
    belonging.stations.insert(channel.id);
    // value_or(db) lets the first channel of a station seed the maximum.
    stationDb[*s] = std::max(stationDb[*s].value_or(db), db);
  }
  for (std::size_t s = 0; s < stationDb.size(); ++s) {
    if (!stationDb[s]) continue;
    StationReads& station = reads.stations[s];
    station.finalDb = stationDb[s];
    station.finalAtSeconds = seconds;
    if (*stationDb[s] > station.highestDb) {
      station.highestDb = *stationDb[s];
      station.highestAtSeconds = seconds;
    }
  }
}

ProbeReads decode(const ProbeBand& band, const std::vector<std::int16_t>& pcm) {
  PlannedDecoder planned(band);
  KeyloomDecoder& decoder = *planned;
  const std::size_t width = band.kind == SampleKind::Iq ? 2 : 1;
  const std::size_t block = receiverBlockFrames(band.config.sample_rate);
  const std::size_t frames = pcm.size() / width;
  ChannelReadClock clock(band.config.sample_rate);
  std::set<std::uint64_t> splitAtRead;
  std::set<Placement> placements;  // every frequency each channel was read at
  Belonging belonging;
  ProbeReads reads;
  reads.stations.resize(band.stationHz.size());
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    decoder.process(pcm.data() + at * width, n);
    // Channels are read only when the clock says a read is due, not after every block.
    if (!clock.advance(n)) continue;
    const std::vector<keyloom_channel> channels = currentChannels(decoder);
    takeRead(band, channels, clock.seconds(), reads, belonging);
    std::vector<Placement> read;
    for (const keyloom_channel& channel : channels)
      read.push_back({channel.frequency_hz, channel.id});
    // Splits here are between channels present at the same read.
    splitAtRead.merge(splitIds(read));
    placements.insert(read.begin(), read.end());
    reads.mostChannels = std::max(reads.mostChannels, channels.size());
  }
  reads.splitAtRead = splitAtRead.size();
  // The set gives placements in ascending order. Comparing across all reads counts a channel that
  // ever sat near another channel's frequency.
  reads.splitChannels = splitIds({placements.begin(), placements.end()}).size();
  for (const auto& [id, db] : belonging.strays) {
    if (belonging.stations.contains(id)) continue;
    ++reads.strayChannels;
    // Only strays that read above snrFloorDb count as having an SNR of their own.
    if (db > snrFloorDb) ++reads.straysWithSnr;
  }
  return reads;
}

}  // namespace

std::uint64_t wholeNumber(std::string_view name, const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // Rejects text with nothing parsed or with trailing characters, for example "12x". A leading '-'
  // is rejected because strtoull would otherwise negate the value.
  if (end == text || *end != '\0' || text[0] == '-')
    throw std::invalid_argument(std::string(name) + " needs a whole number");
  return value;
}

// --iq takes no value. The other five consume the next argument and advance i. An unknown name
// returns false with i untouched, so the caller can read its own options.
bool readProbeOption(ProbeOptions& options, int argc, char** argv, int& i) {
  const std::string_view name = argv[i];
  if (name == "--iq") {
    options.iq = true;
    return true;
  }
  if (name != "--cases" && name != "--seed" && name != "--threads" && name != "--case" &&
      name != "--wav")
    return false;
  if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
  const char* value = argv[++i];
  if (name == "--cases")
    options.cases = wholeNumber(name, value);
  else if (name == "--seed")
    options.seed = wholeNumber(name, value);
  else if (name == "--threads")
    options.threads =
        static_cast<unsigned>(std::clamp<std::uint64_t>(wholeNumber(name, value), 1, 64));
  else if (name == "--case")
    options.onlyCase = wholeNumber(name, value);
  else
    options.wav = value;
  return true;
}

void checkProbeOptions(const ProbeOptions& options) {
  if (options.wav && !options.onlyCase) throw std::invalid_argument("--wav needs --case");
}

ProbeBand probeBand(bool iq) {
  // I/Q runs 40 s at 192 kHz and audio runs 80 s at 48 kHz.
  const double rate = iq ? iqRate : audioRate;
  const SampleLayout layout = iq ? SampleLayout::Iq : SampleLayout::Real;
  const double seconds = iq ? iqSeconds : audioSeconds;
  const double centreHz = iq ? iqCentreHz : 0.0;
  ContestBand contest = contestBand(seconds, rate, layout, centreHz);
  // Subtracting from the noise setting's snrDb lowers every station 3 dB relative to the noise.
  contest.setup.noise->snrDb -= weakerDb;
  Mix mix = synthesize(contest.setup);
  // Every case copies the band; the stations' envelopes are not needed and would take gigabytes.
  mix.stations.clear();
  mix.stations.shrink_to_fit();
  // The RMS is computed after the envelopes are cleared, since it needs only the samples.
  const double dbfs = rmsDbfs(mix);
  const WavFormat format{.sampleRate = static_cast<std::uint32_t>(rate),
                         .channels = iq ? 2u : 1u,
                         .frames = mix.frames};
  DecodeOptions decode;
  if (iq) {
    decode.lowHz = -iqEdgeHz;
    decode.highHz = iqEdgeHz;
  }
  std::vector<double> stationHz;
  for (std::size_t s = 0; s < contestStations().size(); ++s)
    stationHz.push_back(contestPitchHz(s) - centreHz);
  return {std::move(mix),      seconds, dbfs, decodeConfig(decode, format), inputKind(format),
          std::move(stationHz)};
}

std::string describeBand(const ProbeBand& band) {
  // snprintf truncates anything beyond 159 characters.
  char text[160];
  std::snprintf(text, sizeof text,
                "%s band of %zu stations, %.0f s at %.0f Hz, decoded %g to %g Hz, %.1f dBFS RMS",
                band.kind == SampleKind::Iq ? "I/Q" : "audio", band.stationHz.size(), band.seconds,
                band.mix.sampleRate, band.config.low_hz, band.config.high_hz, band.dbfs);
  return text;
}

std::vector<ProbeReads> decodeCases(const ProbeBand& band, const ProbeOptions& options,
                                    const CaseInput& inputOf) {
  const std::uint64_t total = options.cases + 1;  // case 0: the band as it is
  std::vector<ProbeReads> outcomes(total);
  std::atomic<std::uint64_t> next = 0;
  std::vector<std::exception_ptr> failures(total);
  // Each case writes only its own slots of outcomes and failures, so the vectors need no lock.
  const auto work = [&] {
    for (std::uint64_t c = next++; c < total; c = next++) {
      try {
        outcomes[c] = decode(band, inputOf(c));
      } catch (...) {
        failures[c] = std::current_exception();
      }
    }
  };
  unsigned threads = options.threads;
  // hardware_concurrency may return 0; the clamp makes that 1 and caps the count at mostThreads.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, mostThreads);
  std::vector<std::jthread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
  // Clearing the jthreads joins them, so every case has finished before the failures are examined.
  // The failure with the lowest case number is rethrown.
  workers.clear();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return outcomes;
}

ProbeReads decodeOneCase(const ProbeBand& band, const ProbeOptions& options,
                         const CaseInput& inputOf) {
  // Without --case, case 0 is used. The WAV is written before decoding, so it exists even if
  // decoding throws.
  const std::vector<std::int16_t> pcm = inputOf(options.onlyCase.value_or(0));
  if (options.wav)
    writeWavPcm16(*options.wav, pcm, band.kind == SampleKind::Iq ? 2 : 1, band.config.sample_rate);
  return decode(band, pcm);
}

int runProbe(const char* program, const char* usage, const std::function<void()>& run) {
  try {
    run();
    // A failed flush of stdout also returns 1, so lost output counts as a failure.
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::invalid_argument& failure) {
    // Only bad options add the usage text to the message.
    std::fprintf(stderr, "%s: %s\n%s", program, failure.what(), usage);
  } catch (const KeyloomError& failure) {
    std::fprintf(stderr, "%s: %s\n", program, failureText(failure).c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
  }
  return 1;
}

}  // namespace kestrune::bench
