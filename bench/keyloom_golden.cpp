// Decodes a fixed set of generated band signals and writes everything the decoder reports (every
// channel's summary and character list, floats as bit patterns) at several points while feeding
// and after the flush. Two builds decode identically exactly when their dumps are equal, which is
// what a change meant only to make decoding faster has to keep.
//
// A channel's acquisition replay and the frames behind it are worked off over later input calls,
// as much as a budget allows, so what a channel shows while feeding lags by an amount that
// depends on the schedule, not on decoding. At each point while feeding the dump first works off
// everything that waits, through the decoder's internal interface: it then shows each channel as
// of the frames fed, whatever the schedule. Each case is also decoded without those points, as a
// caller decodes, whose flushed results must equal the dumped ones, and with the budget starved,
// whose whole dump must equal it.
#include "keyloom.h"
#include "keyloom_internal.h"
#include "test_signal/signal_mix.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestrune::test_signal;

constexpr std::size_t blockFrames = 512;
constexpr std::size_t dumpEveryBlocks = 97;
constexpr double referenceAmplitude = 0.004;
constexpr std::uint64_t fnvOffset = 1469598103934665603ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// Exact zeros as a desktop capture delivers them: before anything plays, and while the stream
// drops out.
struct DigitalSilence {
  double leadingSeconds = 0.0;
  double dropoutAtSeconds = 0.0;  // into the band, after the leading zeros
  double dropoutSeconds = 0.0;
};

struct GoldenCase {
  std::string name;
  MixSetup mix;
  float lowHz;
  float highHz;
  std::uint64_t maxChannels;
  DigitalSilence silence = {};
};

const char* const texts[] = {"CQ CQ DE K1ABC K1ABC K", "TEST DL1XYZ DL1XYZ TEST",
                             "5NN 599 TU 5NN 599 TU", "QRL? QRL? DE G4ABC",
                             "R TU 73 EE R TU 73 EE TEST"};

GoldenCase singleStation(double wpm, double snrDb, double jitter) {
  GoldenCase c;
  c.name = "single " + std::to_string(static_cast<int>(wpm)) + " wpm " +
           std::to_string(static_cast<int>(snrDb)) + " dB jitter " + std::to_string(jitter);
  c.mix.sampleRate = 48000.0;
  c.mix.stations.push_back({.text = "CQ TEST DE DL1ABC DL1ABC 5NN K",
                            .wpm = wpm,
                            .frequencyHz = 700.0,
                            .amplitude = referenceAmplitude,
                            .jitter = jitter,
                            .startSeconds = 0.3});
  c.mix.noise = Noise{snrDb, referenceAmplitude};
  c.mix.seed = 7 + static_cast<std::uint64_t>(wpm);
  c.lowHz = 200.0f;
  c.highHz = 3000.0f;
  c.maxChannels = 8;
  return c;
}

GoldenCase band(std::size_t stations, bool iq, double seconds) {
  GoldenCase c;
  c.name = std::to_string(stations) + " stations " + (iq ? "192 kHz I/Q" : "48 kHz");
  c.mix.sampleRate = iq ? 192000.0 : 48000.0;
  c.mix.layout = iq ? SampleLayout::Iq : SampleLayout::Real;
  c.mix.seconds = seconds;
  c.lowHz = iq ? -90000.0f : 200.0f;
  c.highHz = iq ? 90000.0f : 20000.0f;
  for (std::size_t i = 0; i < stations; ++i)
    c.mix.stations.push_back({.text = texts[i % std::size(texts)],
                              .wpm = 15.0 + static_cast<double>(i % 21),
                              .frequencyHz = c.lowHz + 500.0 + 62.5 * static_cast<double>(i),
                              .amplitude = referenceAmplitude,
                              .phaseRadians = 0.7 * static_cast<double>(i),
                              .jitter = i % 3 == 0 ? 0.15 : 0.05,
                              .startSeconds = 0.01 * static_cast<double>(i % 50)});
  c.mix.noise = Noise{12.0, referenceAmplitude};
  c.mix.seed = 2024 + stations;
  c.maxChannels = stations + 8;
  return c;
}

GoldenCase withSilence(GoldenCase c, const DigitalSilence& silence) {
  char name[128];
  std::snprintf(name, sizeof name, " after %g s of digital silence, %g s dropout",
                silence.leadingSeconds, silence.dropoutSeconds);
  c.name += name;
  c.silence = silence;
  return c;
}

// The mix with the case's zeros put in.
Mix silenced(const Mix& mix, const DigitalSilence& silence) {
  return withDigitalSilence(
      withDigitalSilence(mix, silence.dropoutAtSeconds, silence.dropoutSeconds), 0.0,
      silence.leadingSeconds);
}

// Where a dump goes: the dump file and the digest, or only into text.
struct Dump {
  FILE* out;
  std::uint64_t hash = fnvOffset;
  std::string text;

  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * fnvPrime;
  }
  void line(const char* format, auto... values) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    text.append(buffer, static_cast<std::size_t>(n));
    if (out == nullptr) return;
    bytes(buffer, static_cast<std::size_t>(n));
    std::fputs(buffer, out);
  }
};

// How a run decodes: with the dumps while feeding or without, and with the decoder's own budget
// for waiting work or starved, doing only the least it must: then every replay waits for many
// calls and the band's decisions meet waiting channels all the time.
struct Run {
  bool dumpWhileFeeding;
  bool starved;
};

struct Result {
  std::uint64_t hash;
  std::string text;     // the whole dump
  std::string flushed;  // its part after the flush
};

std::uint32_t bits(float value) {
  std::uint32_t b;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

void dumpDecoder(Dump& dump, const keyloom_decoder* decoder, const char* when) {
  const std::size_t count = kl_get_channel_count(decoder);
  dump.line("%s frame %" PRIu64 " state %d channels %zu\n", when, kl_get_frame_count(decoder),
            static_cast<int>(kl_get_state(decoder)), count);
  for (std::size_t i = 0; i < count; ++i) {
    keyloom_channel ch;
    if (!kl_get_channel(decoder, i, &ch)) {
      dump.line("  channel %zu unreadable\n", i);
      continue;
    }
    dump.line("  ch %" PRIu64 " st %d f %08x snr %08x wpm %08x p %08x q %08x n %" PRIu64 "\n",
              ch.id, static_cast<int>(ch.state), bits(ch.frequency_hz), bits(ch.snr_db),
              bits(ch.wpm), bits(ch.probability), bits(ch.quality), ch.character_count);
    const keyloom_character* chars = nullptr;
    std::size_t n = 0;
    if (!kl_get_characters(decoder, ch.id, &chars, &n)) {
      dump.line("   characters unreadable\n");
      continue;
    }
    std::string text;
    for (std::size_t k = 0; k < n; ++k)
      dump.line("   %02x %d %016" PRIx64 " %u %08x %d\n", chars[k].ch, chars[k].tag,
                static_cast<std::uint64_t>(chars[k].position), chars[k].source,
                bits(chars[k].confidence), chars[k].spaces);
  }
}

// Decodes the case, dumping into out (and the digest) unless it is null.
Result runCase(const GoldenCase& c, const Mix& mix, FILE* out, Run run) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = static_cast<std::uint32_t>(c.mix.sampleRate);
  config.low_hz = c.lowHz;
  config.high_hz = c.highHz;
  config.max_channels = c.maxChannels;
  const bool iq = c.mix.layout == SampleLayout::Iq;
  keyloom_decoder* decoder = iq ? kl_new_iq(&config) : kl_new(&config);
  Dump dump{out, fnvOffset, {}};
  dump.line("case %s\n", c.name.c_str());
  if (decoder == nullptr) {
    dump.line("kl_new failed\n");
    return {dump.hash, dump.text, {}};
  }
  if (run.starved) {
    decoder->call_work_limit = 0;
    decoder->frame_queue_work = 1;
  }
  const std::size_t width = iq ? 2 : 1;
  std::size_t block = 0;
  for (std::size_t at = 0; at < mix.frames; at += blockFrames, ++block) {
    const std::size_t take = std::min(blockFrames, mix.frames - at);
    const float* samples = mix.samples.data() + at * width;
    const int ok = iq ? kl_process_iq(decoder, samples, take) : kl_process(decoder, samples, take);
    if (!ok) dump.line("process failed at block %zu\n", block);
    if (run.dumpWhileFeeding && block % dumpEveryBlocks == dumpEveryBlocks - 1) {
      kl_channels_settle(decoder);
      dumpDecoder(dump, decoder, "feeding");
    }
  }
  if (!kl_flush(decoder)) dump.line("flush failed\n");
  const std::size_t flushedAt = dump.text.size();
  dumpDecoder(dump, decoder, "flushed");
  kl_delete(decoder);
  return {dump.hash, dump.text, dump.text.substr(flushedAt)};
}

std::uint64_t runCase(const GoldenCase& c, FILE* out) {
  const Mix mix = silenced(synthesize(c.mix), c.silence);
  const Result asACaller = runCase(c, mix, nullptr, {.dumpWhileFeeding = false, .starved = false});
  const Result starved = runCase(c, mix, nullptr, {.dumpWhileFeeding = true, .starved = true});
  const Result dumped = runCase(c, mix, out, {.dumpWhileFeeding = true, .starved = false});
  Dump rest{out, dumped.hash, {}};
  if (asACaller.flushed != dumped.flushed)
    rest.line("the flushed results differ from those decoded without the points while feeding\n");
  if (starved.text != dumped.text)
    rest.line("the results differ when waiting work is done as late as it can be\n");
  return rest.hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: keyloom-golden DUMP-FILE\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const GoldenCase cases[] = {singleStation(12.0, 20.0, 0.0),
                              singleStation(25.0, 6.0, 0.05),
                              singleStation(40.0, 10.0, 0.0),
                              singleStation(22.0, 0.0, 0.05),
                              singleStation(18.0, 8.0, 0.25),
                              band(8, false, 8.0),
                              band(32, false, 8.0),
                              band(32, true, 6.0),
                              withSilence(band(8, false, 8.0), {2.0, 4.0, 1.5})};
  for (const GoldenCase& c : cases)
    std::printf("%016" PRIx64 "  %s\n", runCase(c, out), c.name.c_str());
  std::fclose(out);
  return 0;
}
