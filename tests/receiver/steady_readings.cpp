/*
 * Plays interleaved samples into a receiver through a scripted fake capture, one roughly 75 ms
 * chunk at a time. After each chunk it polls the receiver until it is idle, then stores the
 * channel list with the signal time reached. Each reading therefore shows the list part way
 * through the signal, not only at its end.
 */
#include "steady_readings.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_inputs.h"
#include "polled_rows.h"

namespace kestrune {

std::vector<Reading> readSteadily(const std::vector<std::int16_t>& samples,
                                  const SteadyInput& input) {
  // The main window reads the list every 75 ms; seven blocks of the receiver are 74.7 ms.
  const std::size_t framesPerReading =
      7 * static_cast<std::size_t>(input.rate) * referenceHop / referenceSampleRate;
  // Counts interleaved int16 values rather than frames, so a two-channel I/Q input takes twice as
  // many values per reading as mono.
  const std::size_t valuesPerReading = framesPerReading * static_cast<std::size_t>(input.channels);
  auto script = std::make_shared<FakeCaptureScript>();
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
  receiver.start(-1, input.mode, input.decodeRange, 32, AudioSource::RecordingDevice, L"",
                 input.rate, std::make_unique<FakeCapture>(script, input.channels));
  std::vector<Reading> readings;
  // A trailing remainder shorter than one whole reading is never fed to the receiver.
  for (std::size_t next = 0; next + valuesPerReading <= samples.size(); next += valuesPerReading) {
    script->samples.insert(script->samples.end(), samples.begin() + next,
                           samples.begin() + next + valuesPerReading);
    // If the receiver never goes idle, the test is marked as failed and the loop stops, so no
    // reading is taken from a half-consumed chunk.
    if (!pollUntilIdle(receiver)) {
      ADD_FAILURE() << "the receiver never ran dry";
      break;
    }
    // Signal time is frames fed so far divided by the rate; for example, 2F values at two channels
    // are F frames, giving F / rate seconds.
    readings.push_back(
        {static_cast<double>((next + valuesPerReading) / static_cast<std::size_t>(input.channels)) /
             input.rate,
         receiver.channels()});
  }
  return readings;
}

}  // namespace kestrune
