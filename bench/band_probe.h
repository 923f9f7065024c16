// What the band probes share: their command line's common options, the contest band once as audio
// or as I/Q, a case's input decoded in the receiver's block size with the channels read every
// 75 ms of input as the program reads them, and the cases decoded on several threads. Links only
// the decoder and the test signals, so that the probes build against any decoder.
#pragma once

#include "decoder.h"
#include "keyloom.h"
#include "test_signal/signal_mix.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bench {

struct ProbeOptions {
  std::uint64_t cases = 0;
  std::uint64_t seed = 0;
  unsigned threads = 0;  // 0: up to four, as the machine has
  bool iq = false;
  std::optional<std::uint64_t> onlyCase = {};
  std::optional<std::filesystem::path> wav = {};
};

// A whole number from the command line; throws std::invalid_argument naming the option.
std::uint64_t wholeNumber(std::string_view name, const char* text);

// Reads argv[i] if it is an option every probe takes, moving i past its value; false for any
// other. Throws std::invalid_argument for a missing or bad value.
bool readProbeOption(ProbeOptions& options, int argc, char** argv, int& i);

// Throws std::invalid_argument for options that do not go together.
void checkProbeOptions(const ProbeOptions& options);

// The contest band once, with what every case needs from it. The stations are 3 dB weaker than in
// the recording, so that the band without quiet stretches reads clearly below 20 dB. The audio
// band lasts as long as the recording the program hears (80 s at 48 kHz); the I/Q band, its
// stations either side of a centre 25 Hz from the two middle ones, lasts 40 s at 192 kHz and is
// decoded 4 kHz either side.
struct ProbeBand {
  test_signal::Mix mix;  // without the stations' envelopes
  double seconds;
  double dbfs;  // RMS; for I/Q, I and Q together
  keyloom_config config;
  SampleKind kind;
  std::vector<double> stationHz;  // each station's frequency as the decoder reads it
};

ProbeBand probeBand(bool iq);

// "audio band of 16 stations, 80 s at 48000 Hz, decoded 100 to 3000 Hz, -18.9 dBFS RMS".
std::string describeBand(const ProbeBand& band);

// One station's channels as read: those within 20 Hz of its frequency.
struct StationReads {
  double highestDb = -std::numeric_limits<double>::infinity();
  double highestAtSeconds = 0.0;  // input seconds at the first read of the highest
  std::optional<double> finalDb;  // at the last read with a channel there; none: never read
  double finalAtSeconds = 0.0;
};

struct ProbeReads {
  std::size_t splitAtRead = 0;    // within 10 Hz of another channel at the same read
  std::size_t splitChannels = 0;  // within 10 Hz of another channel's frequency at any read
  std::size_t strayChannels = 0;  // never read within 20 Hz of a station
  std::size_t straysWithSnr = 0;  // of them, read above the decoder's -10 dB without key-down
  std::size_t mostChannels = 0;
  double highestSnrDb = -std::numeric_limits<double>::infinity();  // of any channel
  std::vector<StationReads> stations;                              // as band.stationHz
};

// A channel read further above the same station's highest without quiet stretches counts as too
// strong; a final SNR further from it, as wrong.
inline constexpr double aboveBandDb = 3.0;
inline constexpr double splitHz = 10.0;

// The input of case `caseNumber`, 16-bit as the receiver delivers it (I then Q for I/Q); case 0 is
// the band as it is.
using CaseInput = std::function<std::vector<std::int16_t>(std::uint64_t caseNumber)>;

// Decodes cases 0 to options.cases, each on its own decoder.
std::vector<ProbeReads> decodeCases(const ProbeBand& band, const ProbeOptions& options,
                                    const CaseInput& inputOf);

// Decodes options.onlyCase alone, first writing its input to options.wav if asked.
ProbeReads decodeOneCase(const ProbeBand& band, const ProbeOptions& options,
                         const CaseInput& inputOf);

// Runs a probe's `run` and turns its failures into a message on stderr: 0 on success, else 1.
int runProbe(const char* program, const char* usage, const std::function<void()>& run);

}  // namespace kestrune::bench
