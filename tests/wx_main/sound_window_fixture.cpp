/*
 * Sets up each sound case: the private daemon starts first, then a window opens on settings that
 * capture from the daemon's sink. Recordings are synthesised, written as mono 16-bit WAV files and
 * played into that sink by a copy of paplay.
 */
#include "sound_window_fixture.h"

#include <cstdint>
#include <string>

#include "test_signal/pcm.h"
#include "test_signal/wav_writer.h"

namespace kestrune::test {

void SoundWindowTest::SetUp() {
  // When the daemon cannot start, the case is skipped rather than failed, and no window is opened.
  if (const auto failure = server.start()) GTEST_SKIP() << *failure;
  reopen();
}

void SoundWindowTest::reopen() {
  // The old window closes before the settings are rewritten, and the new one is emplaced only
  // after them, so it opens on these settings.
  opened.reset();
  writeSettings(data, "[Receiver]\nAudioSource=1\nPlaybackId=kestrune_sink\nSampleRate=" +
                          std::to_string(rate) + "\n");
  opened.emplace();
}

TestProcess SoundWindowTest::play(const std::filesystem::path& wav) const {
  return server.play(server.playerCopy("kestrune-paplay"), "kestrune_sink", wav);
}

std::filesystem::path SoundWindowTest::writeRecording(const test_signal::MixSetup& setup,
                                                      const std::filesystem::path& path) {
  return writeRecording(test_signal::synthesize(setup), path);
}

std::filesystem::path SoundWindowTest::writeRecording(const test_signal::Mix& mix,
                                                      const std::filesystem::path& path) {
  // The file takes its rate from the mix rather than from `rate`, so a mix made at another rate
  // plays at its own speed.
  test_signal::writeWavPcm16(path, test_signal::toPcm16(mix.samples), 1,
                             static_cast<std::uint32_t>(mix.sampleRate));
  return path;
}

std::filesystem::path SoundWindowTest::twoStations(const std::filesystem::path& folder) {
  test_signal::MixSetup setup;
  setup.sampleRate = rate;
  setup.tailSeconds = 2.0;
  setup.stations = {{.text = "CQ CQ DE Q1AB Q1AB K",
                     .wpm = 28.0,
                     .frequencyHz = 700.0,
                     .amplitude = 0.3,
                     .startSeconds = 0.5},
                    {.text = "TEST DE Q2CD Q2CD",
                     .wpm = 30.0,
                     .frequencyHz = 1100.0,
                     .amplitude = 0.2,
                     .startSeconds = 0.8}};
  // The noise level is set against the louder station's amplitude of 0.3.
  setup.noise = test_signal::Noise{.snrDb = 25.0, .referenceAmplitude = 0.3};
  setup.seed = 5;
  return writeRecording(setup, folder / "two_stations.wav");
}

}  // namespace kestrune::test
