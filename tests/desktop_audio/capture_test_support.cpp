/*
 * Implements the helpers the sound-server tests share: sine WAV files, waiting for playback
 * streams, recording from a capture, channel splitting, Goertzel tone measurement and failure
 * texts. recordSound is the core: it polls the capture, drops empty and all-zero reads, and starts
 * at the first clearly audible sample. It then discards settleFrames before returning. toneShare
 * reads that result, usually after channelOf has picked out one channel.
 */
#include "capture_test_support.h"

#include "platform/pulse_client.h"
#include "test_signal/pcm.h"
#include "test_signal/wav_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr double toneAmplitude = 0.3;
constexpr double stereoToneSeconds = 10.0;
// Well below the tone's peak of 0.3 of full scale, so the first cycles of the tone reach it.
constexpr int audible = 2000;  // a sample of the tone surely reaches this magnitude soon
constexpr std::size_t requestFrames = 512;
// 4800 frames, the 100 ms dropped after the first audible sample so that every player has started.
constexpr std::size_t settleFrames = testRate / 10;
constexpr auto soundLimit = 10s;
constexpr auto playbackLimit = 10s;
constexpr auto retryInterval = 5ms;

// Interleaved frames, one sine per channel.
std::filesystem::path writeSines(const std::filesystem::path& path, const std::vector<double>& hz,
                                 double seconds) {
  // The default 10 s at 48000 Hz gives 480000 frames, each holding one sample per entry of hz.
  const auto frames = static_cast<std::size_t>(seconds * testRate);
  std::vector<float> tone(frames * hz.size());
  for (std::size_t n = 0; n < frames; ++n) {
    for (std::size_t channel = 0; channel < hz.size(); ++channel) {
      tone[n * hz.size() + channel] =
          static_cast<float>(toneAmplitude * std::sin(2.0 * std::numbers::pi * hz[channel] *
                                                      static_cast<double>(n) / testRate));
    }
  }
  kestrune::test_signal::writeWavPcm16(path, kestrune::test_signal::toPcm16(tone),
                                       static_cast<unsigned>(hz.size()), testRate);
  return path;
}

// Rounded so that file names such as tone_700_10s.wav carry no decimals.
std::string hertz(double hz) { return std::to_string(std::lround(hz)); }

}  // namespace

std::filesystem::path writeTone(const std::filesystem::path& folder, double hz, double seconds) {
  return writeSines(
      folder / ("tone_" + hertz(hz) + "_" + std::to_string(std::lround(seconds)) + "s.wav"), {hz},
      seconds);
}

std::filesystem::path writeStereoTone(const std::filesystem::path& folder, double leftHz,
                                      double rightHz) {
  return writeSines(folder / ("tones_" + hertz(leftHz) + "_" + hertz(rightHz) + ".wav"),
                    {leftHz, rightHz}, stereoToneSeconds);
}

bool playing(const std::vector<pid_t>& processes) {
  PulseConnection connection;
  // A failed create or connect reports not playing instead of throwing, leaving the caller's
  // ASSERT_TRUE to fail.
  if (connection.create("kestrune-test") != 0 || connection.connect(playbackLimit) != 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + playbackLimit;
  for (;;) {
    std::vector<PulseSinkInput> inputs;
    // Stream process ids are text, so each pid is compared as its decimal string. Every pid needs
    // at least one matching stream, and an empty list passes once a listing succeeds.
    if (connection.sinkInputs(inputs, playbackLimit) == 0 &&
        std::all_of(processes.begin(), processes.end(), [&](pid_t process) {
          return std::any_of(inputs.begin(), inputs.end(), [&](const PulseSinkInput& input) {
            return input.processId == std::to_string(process);
          });
        })) {
      return true;
    }
    // The deadline is checked after an attempt, so at least one listing is always tried.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(retryInterval);
  }
}

std::vector<std::int16_t> recordSound(DesktopAudioCapture& capture, int channels,
                                      std::size_t frames) {
  const auto width = static_cast<std::size_t>(channels);
  std::vector<std::int16_t> block(requestFrames * width);
  std::vector<std::int16_t> sound;
  sound.reserve((settleFrames + frames) * width);
  const auto deadline = std::chrono::steady_clock::now() + soundLimit;
  // This counts samples, not frames: 4800 stereo frames give (4800 + 4800) * 2 = 19200.
  const std::size_t wanted = (settleFrames + frames) * width;
  while (sound.size() < wanted && std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t got = capture.read(block.data(), requestFrames);
    if (got == 0) {
      std::this_thread::sleep_for(retryInterval);
      continue;
    }
    auto begin = block.begin();
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(got * width);
    // All-zero reads are silence the capture filled in, so they are skipped and never recorded.
    if (std::all_of(begin, end, [](std::int16_t s) { return s == 0; })) continue;
    if (sound.empty()) {
      // Before anything is kept, the start moves to the first audible sample. The next step rounds
      // it back to its frame start so channels stay aligned; in stereo, index 5 becomes 4.
      begin = std::find_if(begin, end, [](std::int16_t s) { return std::abs(s) >= audible; });
      begin -= (begin - block.begin()) % static_cast<std::ptrdiff_t>(width);
      // With no audible sample begin equals end, which is already frame-aligned, so the rounding
      // leaves it and the block is skipped.
      if (begin == end) continue;
    }
    // At most room samples are added, so the sound never grows past wanted.
    const std::size_t room = wanted - sound.size();
    sound.insert(sound.end(), begin,
                 begin + std::min<std::ptrdiff_t>(end - begin, static_cast<std::ptrdiff_t>(room)));
  }
  // A sound too short to pass the settling part returns empty, which the callers' size checks
  // reject.
  if (sound.size() < settleFrames * width) return {};
  return {sound.begin() + static_cast<std::ptrdiff_t>(settleFrames * width), sound.end()};
}

std::vector<std::int16_t> channelOf(std::span<const std::int16_t> samples, int channels,
                                    int first) {
  std::vector<std::int16_t> one;
  // Stepping by channels from first picks one channel out of the interleaving; channel 1 of stereo
  // takes indices 1, 3, 5 and so on.
  for (std::size_t n = static_cast<std::size_t>(first); n < samples.size();
       n += static_cast<std::size_t>(channels)) {
    one.push_back(samples[n]);
  }
  return one;
}

double toneShare(std::span<const std::int16_t> samples, double hz) {
  if (samples.empty()) return 0.0;
  // Goertzel coefficient 2cos(2πf/rate); each sample below feeds the second-order recursion.
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / testRate);
  double previous = 0.0;
  double beforePrevious = 0.0;
  double meanSquare = 0.0;
  for (const std::int16_t sample : samples) {
    const double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
    meanSquare += static_cast<double>(sample) * sample;
  }
  const auto count = static_cast<double>(samples.size());
  meanSquare /= count;
  // Silence returns 0 instead of dividing by zero.
  if (meanSquare == 0.0) return 0.0;
  // Squared magnitude of the final state over count squared: a pure tone of amplitude A gives A²/4
  // against a mean square of A²/2, hence about 0.5.
  const double power = (previous * previous + beforePrevious * beforePrevious -
                        coefficient * previous * beforePrevious) /
                       (count * count);
  return power / meanSquare;
}

// Only std::runtime_error is caught; any other exception reaches the test.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "no failure";
}

}  // namespace kestrune
