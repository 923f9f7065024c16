// A main window that receives the desktop's sound from a private PulseAudio daemon: its settings
// capture the monitor of the daemon's null sink, into which the test plays WAV recordings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "main_window_fixture.h"
#include "pulse_daemon.h"
#include "test_process.h"
#include "test_signal/signal_mix.h"

namespace kestrune::test {

class SoundWindowTest : public ::testing::Test {
 public:
  // The sink's and the window's sample rate.
  static constexpr int rate = 48000;
  // Synthesises `setup` and writes it to `path` as a mono 16-bit WAV recording; returns `path`.
  static std::filesystem::path writeRecording(const test_signal::MixSetup& setup,
                                              const std::filesystem::path& path);
  // Writes `mix` to `path` as a mono 16-bit WAV recording; returns `path`.
  static std::filesystem::path writeRecording(const test_signal::Mix& mix,
                                              const std::filesystem::path& path);
  // Two CW stations, at 700 Hz and 1100 Hz, written into `folder`; returns the recording's path.
  static std::filesystem::path twoStations(const std::filesystem::path& folder);

 protected:
  // Skips the case when the daemon cannot start; else opens the window in `opened`.
  void SetUp() override;
  // Closes the window and opens a new one on the settings the case began with.
  void reopen();
  // paplay playing `wav` into the sink.
  TestProcess play(const std::filesystem::path& wav) const;

  PulseDaemon server{{NullSink{"kestrune_sink", "Kestrune test sink", 2, rate}}};
  ScopedDataFolder data;
  DialogRecorder dialogs;
  std::optional<OpenWindow> opened;
};

}  // namespace kestrune::test
