// keyloom-decode and keyloom-bench run as programs: exit status and the shape of what they print.
#include "program_run.h"
#include "wav_bytes.h"

#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::bench_test;
using namespace kestrune::test_signal;

namespace {

// The exit status both programs give for a file, option or band they refuse.
constexpr int rejectedStatus = 2;

// Each test gets its own mkdtemp directory, and TearDown removes it with everything the test and
// the programs wrote. A failed ASSERT in SetUp stops the test before it runs.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keyloom-programs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = scratch_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Synthesizes one station sending "CQ TEST" at 25 WPM from 0.3 s, with noise. The fixed seed
  // makes the file the same on every run. An I/Q layout is written as two channels and a real
  // layout as one, at the mix's sample rate.
  std::filesystem::path writeStation(const std::string& name, SampleLayout layout,
                                     double frequencyHz) {
    MixSetup setup;
    setup.layout = layout;
    setup.stations = {{.text = "CQ TEST",
                       .wpm = 25.0,
                       .frequencyHz = frequencyHz,
                       .amplitude = 0.1,
                       .startSeconds = 0.3}};
    setup.noise = Noise{20.0, 0.1};
    setup.seed = 11;
    const Mix mix = synthesize(setup);
    const std::filesystem::path path = scratch_ / name;
    writeWavPcm16(path, toPcm16(mix.samples), layout == SampleLayout::Iq ? 2 : 1,
                  static_cast<std::uint32_t>(setup.sampleRate));
    return path;
  }

  // arguments is taken by value, so prepending the decoder's path does not touch the caller's
  // list.
  ProgramRun decode(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KEYLOOM_DECODE_PATH);
    return runProgram(arguments, scratch_);
  }

  std::filesystem::path scratch_;
};

using DecodeProgram = ProgramTest;
using BenchProgram = ProgramTest;

// One station in an audio file and one below the centre of an I/Q file.
constexpr struct {
  const char* name;
  SampleLayout layout;
  double frequencyHz;
} stationFiles[] = {
    {"audio.wav", SampleLayout::Real, 700.0},
    {"iq.wav", SampleLayout::Iq, -1500.0},
};

const std::regex channelLine(
    R"(^ *(-?[0-9]+\.[0-9]) Hz +[0-9]+\.[0-9] WPM +-?[0-9]+\.[0-9] dB(  .+)?$)");

// The frequencies of the channel lines, which must all have the channel shape.
std::vector<double> channelFrequencies(const std::string& output) {
  std::vector<double> frequencies;
  for (const std::string& line : lines(output)) {
    std::smatch match;
    // Every line of the output must be a channel line. A line that does not match records a
    // failure but is skipped, so the remaining frequencies are still collected.
    EXPECT_TRUE(std::regex_match(line, match, channelLine)) << line;
    if (!match.empty()) frequencies.push_back(std::stod(match[1].str()));
  }
  return frequencies;
}

bool hasFrequencyNear(const std::vector<double>& frequencies, double hz) {
  // A station counts as found when some channel lies within 20 Hz of its frequency.
  constexpr double toleranceHz = 20.0;
  for (double f : frequencies)
    if (std::fabs(f - hz) <= toleranceHz) return true;
  return false;
}

}  // namespace

TEST_F(DecodeProgram, RejectsMalformedFilesWithOneLineAndStatus2) {
  // 480 samples of 100 make a valid data chunk, so each malformed file below is wrong only in what
  // it sets out to break.
  const std::vector<std::int16_t> values(480, 100);
  const std::string data = chunk("data", samples(values));
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"empty.wav", ""},
      {"text.wav", "This is not a sound file at all."},
      {"float.wav",
       riff(chunk("fmt ", formatBody({.tag = 3, .blockAlign = 4, .bits = 32})) + data)},
      {"24bit.wav", riff(chunk("fmt ", formatBody({.blockAlign = 3, .bits = 24})) + data)},
      {"three.wav", riff(chunk("fmt ", formatBody({.channels = 3, .blockAlign = 6})) + data)},
      {"rate0.wav", riff(chunk("fmt ", formatBody({.sampleRate = 0})) + data)},
      {"absurd-rate.wav", riff(chunk("fmt ", formatBody({.sampleRate = 4000000000u})) + data)},
      {"beyond.wav",
       riff(chunk("fmt ", formatBody({})) + chunkWithSize("data", 0x7fffffff, samples(values)))},
      {"cut.wav", wavFile(values, 1, 48000).substr(0, 30)},
  };
  // A missing path and the scratch directory itself are added, because a file that cannot be
  // opened must be refused the same way.
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files) paths.push_back(writeFile(file.name, file.bytes));
  paths.push_back(scratch_ / "missing.wav");
  paths.push_back(scratch_);

  for (const std::filesystem::path& path : paths) {
    SCOPED_TRACE(path.string());
    const ProgramRun run = decode({path.string()});
    // Each refusal gives status 2, nothing on standard output, and exactly one error line that
    // names the path.
    EXPECT_EQ(run.exitStatus, rejectedStatus);
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(lines(run.errors).size(), 1u) << run.errors;
    EXPECT_NE(run.errors.find(path.string()), std::string::npos) << run.errors;
  }
}

TEST_F(DecodeProgram, RejectsBadOptionsWithUsage) {
  // The file is valid, so only the command line is at fault in each case.
  const std::string file = writeStation("band.wav", SampleLayout::Real, 700.0).string();
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {"--bogus", file},
      {file, "--low"},
      {"--low", "low", file},
      {"--channels", "0", file},
      {file, file},
  };
  for (const auto& arguments : commandLines) {
    const ProgramRun run = decode(arguments);
    EXPECT_EQ(run.exitStatus, rejectedStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("Usage: keyloom-decode"), std::string::npos) << run.errors;
  }
}

TEST_F(DecodeProgram, RefusedBandIsOneLineAndStatus2) {
  // These lines parse, but the band is refused once the file's 48000 Hz rate is known: low above
  // high, high above 24000, and a negative low edge for real audio.
  const std::string file = writeStation("band.wav", SampleLayout::Real, 700.0).string();
  const std::vector<std::vector<std::string>> commandLines = {
      {"--low", "2000", "--high", "1000", file},
      {"--high", "30000", file},
      {"--low", "-100", file},
  };
  for (const auto& arguments : commandLines) {
    const ProgramRun run = decode(arguments);
    EXPECT_EQ(run.exitStatus, rejectedStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(lines(run.errors).size(), 1u) << run.errors;
  }
}

TEST_F(DecodeProgram, HelpGoesToStandardOutput) {
  const ProgramRun run = decode({"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("Usage: keyloom-decode"), std::string::npos);
  // --help is not an error, so it gives status 0 and keeps standard error empty.
  EXPECT_EQ(run.errors, "");
}

// A station below the centre of an I/Q file must come out at a negative offset: I is the left
// channel.
TEST_F(DecodeProgram, PrintsOneLinePerChannelInAscendingFrequency) {
  // Checked for audio at 700 Hz and for I/Q at -1500 Hz. Channels must be in ascending order, with
  // one within 20 Hz of the station.
  for (const auto& file : stationFiles) {
    SCOPED_TRACE(file.name);
    const ProgramRun run =
        decode({writeStation(file.name, file.layout, file.frequencyHz).string()});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    const std::vector<double> frequencies = channelFrequencies(run.output);
    EXPECT_TRUE(std::is_sorted(frequencies.begin(), frequencies.end()));
    EXPECT_TRUE(hasFrequencyNear(frequencies, file.frequencyHz)) << run.output;
  }
}

// The station at 700 Hz stops after about six seconds and its channel retires long before the
// file ends; its text must still be listed, on its own line, below the other station's.
TEST_F(DecodeProgram, ListsAStationThatStoppedLongBeforeTheEnd) {
  // The 700 Hz station sends a short text at 25 WPM, while the 1300 Hz station sends a text three
  // times as long at 20 WPM, so only the second one is still keying near the end.
  MixSetup setup;
  setup.stations = {{.text = "CQ DE Q1AB Q1AB K",
                     .wpm = 25.0,
                     .frequencyHz = 700.0,
                     .amplitude = 0.1,
                     .startSeconds = 0.3},
                    {.text = "CQ CQ DE Q2CD Q2CD K CQ CQ DE Q2CD Q2CD K CQ CQ DE Q2CD Q2CD K",
                     .wpm = 20.0,
                     .frequencyHz = 1300.0,
                     .amplitude = 0.1,
                     .startSeconds = 0.3}};
  setup.noise = Noise{20.0, 0.1};
  setup.seed = 5;
  const Mix mix = synthesize(setup);
  const std::filesystem::path path = scratch_ / "stopped.wav";
  writeWavPcm16(path, toPcm16(mix.samples), 1, static_cast<std::uint32_t>(setup.sampleRate));

  const ProgramRun run = decode({path.string()});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  const std::vector<std::string> output = lines(run.output);
  // Returns an iterator to the first line containing the call, so comparing two results compares
  // their positions in the output.
  const auto lineWith = [&](const std::string& call) {
    return std::find_if(output.begin(), output.end(), [&](const std::string& line) {
      return line.find(call) != std::string::npos;
    });
  };
  ASSERT_NE(lineWith("Q1AB"), output.end()) << run.output;
  ASSERT_NE(lineWith("Q2CD"), output.end()) << run.output;
  // The 700 Hz line must come before the 1300 Hz line even though that channel ended first, in
  // line with ascending frequency.
  EXPECT_LT(lineWith("Q1AB"), lineWith("Q2CD")) << run.output;
  const std::vector<double> frequencies = channelFrequencies(run.output);
  EXPECT_TRUE(std::is_sorted(frequencies.begin(), frequencies.end())) << run.output;
}

// The program's window reads the channels every 75 ms; the trace must read them at that pace of
// input, each line giving as many channels as it counts, the station among them at its frequency.
TEST_F(DecodeProgram, TraceReadsTheChannelsEvery75MillisecondsOfInput) {
  constexpr double rate = 48000.0;  // writeStation's
  // 12 bytes of RIFF header, 24 of a plain format chunk and 8 of data chunk header come before the
  // samples.
  constexpr double wavHeaderBytes = 44.0;
  // A trace line is a time with three decimals, a channel count, and then that many fields of the
  // form " index:frequency:value", as in "0.075 1 0:700.0:12.3".
  const std::regex readLine(
      R"(^([0-9]+\.[0-9]{3}) ([0-9]+)((?: [0-9]+:-?[0-9]+\.[0-9]:-?[0-9]+\.[0-9])*)$)");
  const std::regex channelField(R"( [0-9]+:(-?[0-9]+\.[0-9]):-?[0-9]+\.[0-9])");
  for (const auto& file : stationFiles) {
    SCOPED_TRACE(file.name);
    const std::filesystem::path path = writeStation(file.name, file.layout, file.frequencyHz);
    const ProgramRun run = decode({"--trace", path.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::vector<std::string> reads = lines(run.output);
    // Every whole 75 ms of the file, and no read after the flush's silence.
    const double seconds =
        (static_cast<double>(std::filesystem::file_size(path)) - wavHeaderBytes) /
        (file.layout == SampleLayout::Iq ? 4.0 : 2.0) / rate;
    EXPECT_EQ(reads.size(), static_cast<std::size_t>(seconds / 0.075));
    double previous = 0.0;
    bool stationRead = false;
    for (const std::string& line : reads) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, readLine)) << line;
      const double at = std::stod(match[1].str());
      // A read falls due within a block of 512 frames and is made after it.
      EXPECT_GT(at - previous, 0.075 - 512 / rate) << line;
      EXPECT_LT(at - previous, 0.075 + 512 / rate) << line;
      previous = at;
      const std::string fields = match[3].str();
      std::size_t count = 0;
      for (auto field = std::sregex_iterator(fields.begin(), fields.end(), channelField);
           field != std::sregex_iterator(); ++field) {
        ++count;
        // The station is seen when any field's frequency lies within 20 Hz of it, on any line.
        stationRead |= std::fabs(std::stod((*field)[1].str()) - file.frequencyHz) <= 20.0;
      }
      // The number of fields must match the count the line states.
      EXPECT_EQ(count, std::stoul(match[2].str())) << line;
    }
    EXPECT_TRUE(stationRead) << run.output;
  }
}

TEST_F(BenchProgram, QuickRunPrintsEveryTable) {
  const ProgramRun run = runProgram({KEYLOOM_BENCH_PATH, "--quick"}, scratch_);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // Exactly three throughput rows, named "48 kHz real" or "192 kHz I/Q", each with three integers
  // and five decimals. The error-rate table must have exactly one row, "machine 25", followed by
  // two percentages.
  const std::regex throughputRow(
      R"(^(48 kHz real|192 kHz I/Q) +[0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$)");
  const std::regex errorRateRow(R"(^machine +25( +[0-9]+\.[0-9]%){2}$)");
  std::size_t throughputRows = 0;
  std::size_t errorRateRows = 0;
  for (const std::string& line : lines(run.output)) {
    // regex_match returns a bool, which adds 0 or 1 to the count.
    throughputRows += std::regex_match(line, throughputRow);
    errorRateRows += std::regex_match(line, errorRateRow);
  }
  EXPECT_EQ(throughputRows, 3u) << run.output;
  EXPECT_EQ(errorRateRows, 1u) << run.output;
  EXPECT_NE(run.output.find("Peak resident memory"), std::string::npos);
}

TEST_F(BenchProgram, RejectsUnknownOptions) {
  // An unknown option gives the same status as a refused one, with the bench's usage text on
  // standard error.
  const ProgramRun run = runProgram({KEYLOOM_BENCH_PATH, "--slow"}, scratch_);
  EXPECT_EQ(run.exitStatus, rejectedStatus);
  EXPECT_NE(run.errors.find("Usage: keyloom-bench"), std::string::npos);
}

}  // namespace kestrune
