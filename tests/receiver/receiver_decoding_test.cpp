// End to end through a capture source: keyed stations become channel records.
#include <gtest/gtest.h>

#include "fake_inputs.h"
#include "polled_rows.h"
#include "receiver/receiver.h"
#include "two_stations.h"

namespace kestrune {
namespace {

TEST(ReceiverDecoding, TwoStationsBecomeTwoChannelsWithTheirCalls) {
  auto script = std::make_shared<FakeCaptureScript>();
  // The signal is mono at 48000 Hz, matching the Audio mode and the one-channel capture below.
  script->samples = twoStationSignal(48000, 0.5);
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
  receiver.start(-1, ReceiverMode::Audio, {{200, 1500}}, 32, AudioSource::RecordingDevice, L"",
                 48000, std::make_unique<FakeCapture>(script, 1));
  // Waits until every sample has been read, so both stations are fully decoded before the channel
  // list is taken.
  ASSERT_TRUE(pollUntil(receiver, [&] { return script->position == script->samples.size(); }));

  const std::vector<Channel> channels = receiver.channels();
  expectTwoStations(channels);
}

}  // namespace
}  // namespace kestrune
