// keyloom-bench: decoding speed with bands of 1 to 128 keyed stations, and the character error
// rate of single stations over speed, SNR and keying. Build in Release; --quick runs a small
// subset for smoke tests.
#include "error_rate_bench.h"
#include "memory_use.h"
#include "throughput_bench.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::bench;

// Bad arguments exit with 2, and a failure thrown while running exits with 1.
enum ExitStatus { success = 0, failure = 1, usageError = 2 };

const char* const usage =
    "Usage: keyloom-bench [--quick] [--throughput | --error-rate] [--stations N]\n"
    "  --quick       a small subset of every table, for smoke tests\n"
    "  --throughput  only the throughput table\n"
    "  --stations N  only the throughput rows with N stations (for profiling one load)\n"
    "  --error-rate  only the character error rate table\n";

constexpr double bytesPerMebibyte = 1024.0 * 1024.0;
constexpr std::uint32_t audioRate = 48000;
constexpr std::uint32_t iqRate = 192000;
constexpr float audioLowHz = 200.0f;
constexpr float audioHighHz = 9000.0f;
constexpr float iqLowHz = -24000.0f;
constexpr float iqHighHz = 24000.0f;

// The full table pairs both input kinds with 1, 8, 32 and 128 stations. The quick one keeps three
// rows and has no 32- or 128-station row.
constexpr ThroughputCase fullThroughput[] = {
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 1},
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 8},
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 32},
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 128},
    {SampleKind::Iq, iqRate, iqLowHz, iqHighHz, 1},
    {SampleKind::Iq, iqRate, iqLowHz, iqHighHz, 8},
    {SampleKind::Iq, iqRate, iqLowHz, iqHighHz, 32},
    {SampleKind::Iq, iqRate, iqLowHz, iqHighHz, 128},
};
constexpr ThroughputCase quickThroughput[] = {
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 1},
    {SampleKind::Audio, audioRate, audioLowHz, audioHighHz, 8},
    {SampleKind::Iq, iqRate, iqLowHz, iqHighHz, 8},
};
// The quick settings shorten each signal to 3 s and ask for no minimum CPU time and at least one
// pass.
constexpr ThroughputSettings fullThroughputSettings{
    .signalSeconds = 10.0, .minimumCpuSeconds = 2.0, .minimumPasses = 3};
constexpr ThroughputSettings quickThroughputSettings{
    .signalSeconds = 3.0, .minimumCpuSeconds = 0.0, .minimumPasses = 1};

// The quick error-rate table has 1 × 1 × 2 = 2 cells. The full one has 2 keyings × 3 speeds × 6
// SNRs = 36, and each cell needs its own synthesis and decode.
constexpr Keying allKeyings[] = {Keying::Machine, Keying::Hand};
constexpr Keying machineKeying[] = {Keying::Machine};
constexpr double fullWpms[] = {15.0, 25.0, 35.0};
constexpr double quickWpms[] = {25.0};
constexpr double fullSnrsDb[] = {10.0, 3.0, 0.0, -3.0, -6.0, -9.0};
constexpr double quickSnrsDb[] = {10.0, -9.0};
constexpr std::string_view fullText =
    "CQ CQ DE DL1ABC DL1ABC K = DL1ABC DE K7XYZ GM UR RST 599 5NN NAME JIM QTH OHIO HW? <KN> "
    "R TNX FER QSO 73 <SK>";
constexpr std::string_view quickText = "CQ DE K7XYZ K";

struct BenchOptions {
  bool quick = false;
  // Zero never comes from the command line, because parseCount rejects it.
  std::size_t stations = 0;  // 0: every throughput row
  // Both tables start enabled. --throughput clears errorRate and --error-rate clears throughput,
  // so giving both clears both.
  bool throughput = true;
  bool errorRate = true;
};

bool parseCount(std::string_view text, std::size_t& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole argument must be parsed as a positive number. "12x", "", "0", "-3" and values that
  // overflow size_t all fail.
  return error == std::errc() && end == text.data() + text.size() && count > 0;
}

// Only the rows with the given number of stations; every row for 0.
std::vector<ThroughputCase> casesWith(std::span<const ThroughputCase> cases, std::size_t stations) {
  // Input order is kept. A count that no row has yields an empty list, as with --quick --stations
  // 32.
  std::vector<ThroughputCase> chosen;
  for (const ThroughputCase& c : cases)
    if (stations == 0 || c.stations == stations) chosen.push_back(c);
  return chosen;
}

// False for an unknown argument, or when both tables are left out.
bool parseOptions(int argc, char** argv, BenchOptions& options) {
  // Flags may repeat and their effects accumulate; a repeated --stations keeps the last count.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // --stations given last with no value, or with a value that fails parseCount, falls through to
    // the else branch and rejects the command line.
    if (argument == "--quick")
      options.quick = true;
    else if (argument == "--throughput")
      options.errorRate = false;
    else if (argument == "--error-rate")
      options.throughput = false;
    else if (argument == "--stations" && i + 1 < argc && parseCount(argv[++i], options.stations))
      continue;
    else
      return false;
  }
  // Asking for both --throughput and --error-rate leaves neither table enabled, which is reported
  // as a usage error.
  return options.throughput || options.errorRate;
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  // A rejected command line prints the usage text to stderr and runs nothing.
  if (!parseOptions(argc, argv, options)) {
    std::fputs(usage, stderr);
    return usageError;
  }
  try {
    // The --stations filter applies to the quick rows and to the full rows alike.
    if (options.throughput) {
      if (options.quick)
        runThroughputTable(casesWith(quickThroughput, options.stations), quickThroughputSettings);
      else
        runThroughputTable(casesWith(fullThroughput, options.stations), fullThroughputSettings);
      std::printf("\n");
    }
    if (options.errorRate) {
      if (options.quick)
        runErrorRateTable({machineKeying, quickWpms, quickSnrsDb, quickText});
      else
        runErrorRateTable({allKeyings, fullWpms, fullSnrsDb, fullText});
      std::printf("\n");
    }
    // This line is printed whichever tables ran. The peak covers the whole process, including the
    // memory used to synthesize test signals.
    std::printf(
        "Peak resident memory of the process, signal synthesis included: %.1f MiB (getrusage)\n",
        static_cast<double>(peakResidentBytes()) / bytesPerMebibyte);
  } catch (const KeyloomError& e) {
    // KeyloomError is caught ahead of std::exception so that its message comes from failureText.
    std::fprintf(stderr, "keyloom-bench: %s\n", failureText(e).c_str());
    return failure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyloom-bench: %s\n", e.what());
    return failure;
  }
  return success;
}
