// What the receiver benches feed: a band of keyed Morse stations, served at the pace the bench
// allows, as a capture source.
#pragma once

#include <cstdint>
#include <vector>

#include "receiver_records/desktop_audio_capture.h"
#include "test_signal/signal_mix.h"

namespace kestrune::bench {

// Serves a prepared signal in a loop, no more frames than the bench has allowed so far.
class BudgetCapture final : public DesktopAudioCapture {
 public:
  // `samples` are interleaved frames of `channels` samples; they must outlive the capture.
  BudgetCapture(const std::vector<std::int16_t>& samples, int channels);
  // Lets the next reads take `frames` more frames.
  void allow(std::uint64_t frames);
  std::uint64_t read(std::int16_t* out, std::uint64_t frames) override;

 private:
  const std::vector<std::int16_t>& samples;
  std::uint64_t channels;
  std::uint64_t position = 0;
  std::uint64_t budget = 0;
};

struct StationBand {
  int rate = 48000;  // Hz
  test_signal::SampleLayout layout = test_signal::SampleLayout::Real;
  int stations = 32;
  double seconds = 20.0;
  double amplitude = 0.01;  // of each station, and the noise's reference
};

// `stations` callers at 18 to 37 WPM, 85 Hz apart from 250 Hz up in audio, spread evenly over
// nine tenths of the band on I/Q, in noise 15 dB below them; 16-bit samples from a fixed seed.
std::vector<std::int16_t> stationBand(const StationBand& band);

}  // namespace kestrune::bench
