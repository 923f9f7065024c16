// Opening and closing the input, the block loop, input gain, peak and clip, with scripted inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_inputs.h"
#include "polled_rows.h"
#include "receiver/audio_inputs.h"
#include "receiver/receiver.h"

namespace kestrune {
namespace {

// The exact texts start throws; startError's result is compared with them.
constexpr const char* rateText = "The selected sample rate is unavailable for this receiver mode.";
constexpr const char* noInputText = "No audio input is available.";
constexpr const char* stereoText = "Select a stereo input for SDR I/Q (IF).";

// Returns the text of a runtime_error thrown by start, or an empty string when start succeeds;
// other exception types pass through.
std::string startError(Receiver& receiver, int device, ReceiverMode mode, int rate,
                       std::unique_ptr<DesktopAudioCapture> capture = nullptr) {
  try {
    receiver.start(device, mode, std::nullopt, 32, AudioSource::RecordingDevice, L"", rate,
                   std::move(capture));
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// A receiver counts as running while it holds either a sound-card stream or a capture.
bool running(const Receiver& receiver) { return receiver.stream || receiver.capture; }

// Four sound cards: index 0 with one input channel, 1 with two, 2 missing and 3 with none. Card 1
// is the default.
class ReceiverInput : public ::testing::Test {
 protected:
  ReceiverInput() {
    cards.devices = {fakeDevice(0, 1), fakeDevice(1, 2), std::nullopt, fakeDevice(3, 0)};
    cards.defaultDevice = 1;
  }

  // Device -1 with no capture opens the default sound card.
  void startSoundCard(ReceiverMode mode = ReceiverMode::Audio, int rate = 48000) {
    ASSERT_EQ(startError(receiver, -1, mode, rate), "");
  }

  std::shared_ptr<FakeCaptureScript> startCapture(ReceiverMode mode = ReceiverMode::Audio,
                                                  int rate = 48000) {
    auto script = std::make_shared<FakeCaptureScript>();
    // One channel for audio modes, two for I/Q. EXPECT is used because gtest's ASSERT cannot stand
    // in a function that returns a value.
    const int channels = audioMode(mode) ? 1 : 2;
    EXPECT_EQ(startError(receiver, -1, mode, rate, std::make_unique<FakeCapture>(script, channels)),
              "");
    return script;
  }

  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
};

struct RateCase {
  bool capture;
  ReceiverMode mode;
  int rate;
  bool accepted;
};

TEST_F(ReceiverInput, AcceptsOnlyTheRatesOfTheModeAndSource) {
  // With a capture, TciIq accepts 8000 to 384000 inclusive and refuses 7999 and 384001. As a sound
  // card, TciIq refuses 250000 but accepts 384000, so the accepted rates depend on both mode and
  // source.
  const RateCase cases[] = {
      {true, ReceiverMode::TciIq, 250000, true},
      {true, ReceiverMode::TciIq, 8000, true},
      {true, ReceiverMode::TciIq, 384000, true},
      {true, ReceiverMode::TciIq, 7999, false},
      {true, ReceiverMode::TciIq, 384001, false},
      {true, ReceiverMode::TciAudio, 44100, false},
      {true, ReceiverMode::TciAudio, 12000, true},
      {true, ReceiverMode::Audio, 11025, true},
      {true, ReceiverMode::Audio, 250000, false},
      {true, ReceiverMode::SdrConsole, 192000, true},
      {true, ReceiverMode::SdrConsole, 384000, false},
      {false, ReceiverMode::TciAudio, 44100, false},
      {false, ReceiverMode::TciAudio, 24000, true},
      {false, ReceiverMode::TciIq, 250000, false},
      {false, ReceiverMode::TciIq, 384000, true},
      {false, ReceiverMode::Audio, 12345, false},
      {false, ReceiverMode::SdrIq, 96000, true},
      {false, ReceiverMode::SdrIq, 384000, false},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " rate " +
                 std::to_string(c.rate) + (c.capture ? " capture" : " sound card"));
    Receiver fresh{
        ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
    // Set beforehand so a refused rate can be seen to leave the mode as it was.
    fresh.mode = ReceiverMode::SdrConsole;  // a rejected rate leaves the last mode
    // The capture is stereo in every case; only the rate is under test.
    auto capture = c.capture
                       ? std::make_unique<FakeCapture>(std::make_shared<FakeCaptureScript>(), 2)
                       : nullptr;
    const std::string error = startError(fresh, -1, c.mode, c.rate, std::move(capture));
    if (c.accepted) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(running(fresh));
      EXPECT_EQ(fresh.mode, c.mode);
      EXPECT_EQ(fresh.sampleRate, c.rate);
    } else {
      EXPECT_EQ(error, rateText);
      EXPECT_FALSE(running(fresh));
      EXPECT_EQ(fresh.mode, ReceiverMode::SdrConsole);
    }
  }
}

struct DeviceCase {
  int device;
  int defaultDevice;
  ReceiverMode mode;
  std::string error;  // empty: opened
};

TEST_F(ReceiverInput, ChoosesTheDeviceAndNeedsEnoughChannels) {
  // Device 0 is mono, so the I/Q modes refuse it with the stereo text, and -1 takes the default. A
  // missing entry (2), a card without inputs (3) and an index past the list (9) count as no input.
  // The exception is SdrConsole, which reports the stereo text for 9.
  const DeviceCase cases[] = {
      {0, 1, ReceiverMode::Audio, ""},
      {0, 1, ReceiverMode::TciAudio, ""},
      {0, 1, ReceiverMode::SdrIq, stereoText},
      {0, 1, ReceiverMode::TciIq, stereoText},
      {-1, 1, ReceiverMode::SdrIq, ""},
      {-1, 0, ReceiverMode::SdrIq, stereoText},
      {-1, -1, ReceiverMode::Audio, noInputText},
      {2, 1, ReceiverMode::Audio, noInputText},
      {3, 1, ReceiverMode::Audio, noInputText},
      {9, 1, ReceiverMode::TciAudio, noInputText},
      {9, 1, ReceiverMode::SdrConsole, stereoText},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE("device " + std::to_string(c.device) + " mode " +
                 std::to_string(static_cast<int>(c.mode)));
    cards.defaultDevice = c.defaultDevice;
    cards.lastRequest.reset();
    // Rates that each mode accepts, so the device alone decides the outcome.
    const int rate = c.mode == ReceiverMode::TciIq ? 48000 : 24000;
    const std::uint64_t before = receiver.generation;
    EXPECT_EQ(startError(receiver, c.device, c.mode, rate), c.error);
    EXPECT_EQ(running(receiver), c.error.empty());
    // The card is asked to open a stream only when every check passed.
    EXPECT_EQ(cards.lastRequest.has_value(), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(cards.lastRequest->device, c.device < 0 ? c.defaultDevice : c.device);
    } else {
      // A failed start has stopped the receiver again.
      EXPECT_GT(receiver.generation, before);
      EXPECT_FALSE(receiver.decoder);
      EXPECT_TRUE(receiver.fftInput.empty());
    }
    // Stopped before the next case, since a start while running changes nothing.
    receiver.stop();
  }
}

TEST_F(ReceiverInput, OpensSixteenBitBlocksOfOneHopAtTheDeviceLatency) {
  startSoundCard(ReceiverMode::SdrIq, 44100);
  ASSERT_TRUE(cards.lastRequest);
  EXPECT_EQ(cards.lastRequest->channels, 2);
  EXPECT_EQ(cards.lastRequest->sampleRate, 44100);
  // 470 frames is one hop at 44100 Hz, in line with the hops of 256 at 24000, 512 at 48000 and
  // 1024 at 96000 Hz in these tests. The block holds two samples per frame for I/Q.
  EXPECT_EQ(cards.lastRequest->framesPerBuffer, 470u);
  EXPECT_DOUBLE_EQ(cards.lastRequest->latencySeconds, 0.0087);
  EXPECT_EQ(receiver.block.size(), 2u * 470u);
}

TEST_F(ReceiverInput, ReportsTheRateADeviceRefusesAndAnyOtherOpenError) {
  cards.rateUnsupported = true;
  // A refused rate gets a message naming the rate; any other open failure passes the device's own
  // text on.
  EXPECT_EQ(startError(receiver, 0, ReceiverMode::Audio, 44100),
            "The recording device does not support 44100 Hz.");
  EXPECT_FALSE(running(receiver));
  cards.rateUnsupported = false;
  cards.openError = "Device unavailable";
  EXPECT_EQ(startError(receiver, 0, ReceiverMode::Audio, 44100), "Device unavailable");
  EXPECT_FALSE(running(receiver));
}

TEST_F(ReceiverInput, StartWhileRunningChangesNothingAndDropsTheGivenCapture) {
  startSoundCard();
  const std::uint64_t generation = receiver.generation;
  auto script = std::make_shared<FakeCaptureScript>();
  EXPECT_EQ(
      startError(receiver, 0, ReceiverMode::TciIq, 96000, std::make_unique<FakeCapture>(script, 2)),
      "");
  // The capture handed to the ignored start is destroyed. Mode, rate, stream and generation stay
  // as the first start set them.
  EXPECT_TRUE(script->destroyed);
  EXPECT_EQ(receiver.mode, ReceiverMode::Audio);
  EXPECT_EQ(receiver.sampleRate, 48000);
  EXPECT_TRUE(receiver.stream);
  EXPECT_FALSE(receiver.capture);
  EXPECT_EQ(receiver.generation, generation);
}

TEST_F(ReceiverInput, StopClosesTheInputAndKeepsTheLayout) {
  startSoundCard(ReceiverMode::Audio, 24000);
  receiver.setWaterfallRange({500.0, 1500.0});
  receiver.setInputGainDb(6);
  receiver.stop();
  EXPECT_TRUE(cards.script->closed);
  EXPECT_FALSE(running(receiver));
  // Polling a stopped receiver returns false.
  EXPECT_FALSE(receiver.poll());
  const std::uint64_t generation = receiver.generation;
  const WaterfallBins bins = receiver.waterfallBins;
  // A second stop still raises the generation by one. It keeps the waterfall range, rate, FFT
  // layout and gain, while block and frame buffer stay empty.
  receiver.stop();
  EXPECT_EQ(receiver.generation, generation + 1);
  EXPECT_EQ(receiver.waterfallBins, bins);
  EXPECT_EQ(receiver.sampleRate, 24000);
  EXPECT_EQ(receiver.fftSize, 2048);
  EXPECT_EQ(receiver.hop, 256);
  // The 6 dB gain set before the stop is kept.
  EXPECT_NE(receiver.gain, 1.0f);
  EXPECT_TRUE(receiver.block.empty());
  EXPECT_TRUE(receiver.frameBuffer.empty());
}

TEST_F(ReceiverInput, DestroyingTheReceiverEndsTheCapture) {
  auto script = std::make_shared<FakeCaptureScript>();
  {
    Receiver scoped{
        ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
    ASSERT_EQ(startError(scoped, -1, ReceiverMode::TciAudio, 48000,
                         std::make_unique<FakeCapture>(script, 1)),
              "");
    EXPECT_FALSE(script->destroyed);
  }
  // Destroying the receiver destroys the capture it owns.
  EXPECT_TRUE(script->destroyed);
}

struct BacklogCase {
  std::int64_t available;
  int reads;
  bool processed;
};

TEST_F(ReceiverInput, ReadsOnlyWholeReadyBlocksAndAtMostThirtyTwo) {
  startSoundCard();
  // available counts frames. A poll reads only whole 512-frame blocks, never more than 32, and
  // never waits: 511 reads nothing and 3 × 512 + 256 reads 3.
  const BacklogCase cases[] = {
      {0, 0, false},         {511, 0, false},
      {512, 1, true},        {3 * 512 + 256, 3, true},
      {100 * 512, 32, true}, {32 * 512 + 511, 32, true},
  };
  for (const BacklogCase& c : cases) {
    SCOPED_TRACE("available " + std::to_string(c.available));
    cards.script->available = c.available;
    cards.script->reads = 0;
    EXPECT_EQ(receiver.poll(), c.processed);
    EXPECT_EQ(cards.script->reads, c.reads);
    EXPECT_FALSE(cards.script->waited);
  }
  // What a poll leaves is read by the next ones.
  cards.script->available = 100 * 512;
  cards.script->reads = 0;
  ASSERT_TRUE(pollUntilIdle(receiver));
  // The 100 blocks are all read over several polls of at most 32 each.
  EXPECT_EQ(cards.script->reads, 100);
  EXPECT_FALSE(cards.script->waited);
}

TEST_F(ReceiverInput, PassesInputErrorsOnAndKeepsRunning) {
  startSoundCard();
  // An error from the available count, and then one from a read, reach the caller as runtime_error
  // with the device's text. The receiver keeps running, and polls succeed once the errors are
  // cleared.
  cards.script->available = 4 * 512;
  cards.script->availableError = "Unanticipated host error";
  EXPECT_THROW(
      {
        try {
          receiver.poll();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "Unanticipated host error");
          throw;
        }
      },
      std::runtime_error);
  cards.script->availableError.reset();
  cards.script->readError = "Stream is stopped";
  EXPECT_THROW(receiver.poll(), std::runtime_error);
  EXPECT_TRUE(running(receiver));
  cards.script->readError.reset();
  EXPECT_TRUE(receiver.poll());
}

TEST_F(ReceiverInput, AnInputOverflowIsNotAnError) {
  startSoundCard();
  cards.script->available = 2 * 512;
  // An overflow reported with the read does not stop the poll; both blocks are processed and the
  // peak is taken from them.
  cards.script->overflowed = true;
  cards.script->sample = 1000;
  EXPECT_TRUE(receiver.poll());
  EXPECT_EQ(cards.script->reads, 2);
  EXPECT_EQ(receiver.peak, 1000);
}

TEST_F(ReceiverInput, ACaptureEndsThePollWhenItHasNoFrames) {
  auto script = startCapture();
  // An empty capture returns false and makes no rows.
  EXPECT_FALSE(receiver.poll());
  EXPECT_TRUE(receiver.waterfallRows.empty());
  EXPECT_TRUE(receiver.scopeRows.empty());

  // Ten full blocks and a short one: each read processed as it comes, then 0 ends the poll.
  script->samples.assign(10 * 512 + 100, 0);
  script->reads = 0;
  EXPECT_TRUE(receiver.poll());
  // Ten full reads, one of 100 frames and one returning 0 make 12.
  EXPECT_EQ(script->reads, 12);
  // 5220 frames give rows at 4096, 4608 and 5120. The count, 3684, is 5220 less one 512-frame hop
  // for each of the 3 rows.
  EXPECT_EQ(receiver.frameCount, 4096u - 512u + 100u);
  EXPECT_EQ(receiver.scopeRows.size(), 3u);

  // A source that delivers more than the block it was asked for.
  script->samples.assign(200 * 512, 0);
  script->position = 0;
  script->reads = 0;
  EXPECT_TRUE(receiver.poll());
  // Even from a source that hands over everything, the poll stops after 32 blocks of 512 frames.
  EXPECT_EQ(script->reads, 32);
  EXPECT_EQ(script->position, 32u * 512u);
}

TEST_F(ReceiverInput, ACaptureFillsEachBlockFromAsManyReadsAsItTakes) {
  // However small its pieces, a poll takes 32 whole blocks, as from a source that gives whole
  // blocks: 16384 frames, rows at 4096 frames and every 512 after.
  for (const std::uint64_t piece : {1u, 300u, 512u, 700u}) {
    SCOPED_TRACE(std::to_string(piece) + " frames a read");
    auto script = startCapture();
    // Pieces smaller than, equal to and larger than one 512-frame block.
    script->framesPerRead = piece;
    script->samples.assign(40 * 512, 0);
    EXPECT_TRUE(receiver.poll());
    EXPECT_EQ(script->position, 32u * 512u);
    // (16384 − 4096) / 512 + 1 = 25 rows.
    EXPECT_EQ(receiver.scopeRows.size(), 25u);
    // The rest, and a short last block when the source runs out.
    EXPECT_TRUE(receiver.poll());
    // The second poll reads the remaining 8 blocks of the 40, 20480 frames in all.
    EXPECT_EQ(script->position, 40u * 512u);
    // An emptied source ends the poll with false.
    EXPECT_FALSE(receiver.poll());
    // Stopped so that the next piece size starts on a new capture.
    receiver.stop();
  }
}

TEST_F(ReceiverInput, AnInputThatOutpacesThePollsIsReportedUntilItIsDrained) {
  // At 48 kHz a poll of 32 blocks works through 0.34 s: five such polls in a row are 1.7 s of
  // input, six are 2.05 s.
  struct Case {
    const char* label;
    bool soundCard;
  };
  for (const Case& c : {Case{"sound card", true}, Case{"capture", false}}) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<FakeCaptureScript> script;
    if (c.soundCard) {
      startSoundCard();
    } else {
      script = startCapture();
      // Enough samples for 100 polls of 32 blocks each.
      script->samples.assign(100 * 32 * 512, 0);
    }
    const auto pollWithBacklog = [&] {
      // The sound card reports 40 blocks waiting and a poll reads 32, so input is always left
      // behind; for the capture the samples are always there.
      cards.script->available = 40 * 512;
      EXPECT_TRUE(receiver.poll());
    };
    for (int poll = 1; poll <= 5; ++poll) pollWithBacklog();
    EXPECT_FALSE(receiver.inputBehind);
    pollWithBacklog();
    // The sixth poll in a row passes 2 s of input and sets inputBehind, which stays set while
    // polls keep leaving input behind.
    EXPECT_TRUE(receiver.inputBehind);
    pollWithBacklog();
    EXPECT_TRUE(receiver.inputBehind);

    // A poll that leaves nothing waiting ends it.
    if (c.soundCard) {
      // 3 blocks for the sound card, or 100 frames more for the capture, so that this poll reads
      // everything.
      cards.script->available = 3 * 512;
    } else {
      script->samples.resize(script->position + 100);
    }
    EXPECT_TRUE(receiver.poll());
    EXPECT_FALSE(receiver.inputBehind);

    for (int poll = 1; poll <= 6; ++poll) {
      // The capture grows by one poll's 32 blocks each time, so its backlog never runs out.
      if (!c.soundCard) script->samples.resize(script->samples.size() + 32 * 512);
      pollWithBacklog();
    }
    EXPECT_TRUE(receiver.inputBehind);
    receiver.stop();
    // stop also clears the flag.
    EXPECT_FALSE(receiver.inputBehind);
  }
}

TEST_F(ReceiverInput, ACaptureThatFailsPassesItsTextOn) {
  auto script = startCapture(ReceiverMode::TciIq, 96000);
  script->samples.assign(2 * 1024 * 3, 0);
  script->error = "No I/Q data from SDR Console. Start the radio and check the UDP listener port.";
  try {
    receiver.poll();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    // The capture's own text is thrown unchanged, and the receiver keeps running.
    EXPECT_EQ(error.what(), *script->error);
  }
  EXPECT_TRUE(running(receiver));
}

struct LevelCase {
  int gainDb;
  std::vector<std::int16_t> samples;
  int peak;
  bool clipped;
  std::vector<std::int16_t> after;  // the block as the decoder and the analysis see it
};

TEST_F(ReceiverInput, MeasuresPeakAndClipAfterGain) {
  // 6 dB is 10^(6/20) ≈ 1.9953, so 1000 becomes 1995 and 20000 saturates at 32767. −6 dB ≈ 0.50119
  // turns −32768 into −16423 and 32767 into 16422, yet clipped stays true because the raw samples
  // were at full scale. −30 dB ≈ 0.031623 gives 949 from 30000 and 0 from 7. The peak is a
  // magnitude, so −32768 gives 32768.
  const LevelCase cases[] = {
      {0, {-32768, 5, 100}, 32768, true, {-32768, 5, 100}},
      {0, {-1000, 32767, 0}, 32767, true, {-1000, 32767, 0}},
      {0, {-1000, 2000, 0}, 2000, false, {-1000, 2000, 0}},
      {6, {20000, -100, 3}, 32767, true, {32767, -200, 6}},
      {6, {-20000, 100, 0}, 32768, true, {-32768, 200, 0}},
      {6, {1000, -1000, 0}, 1995, false, {1995, -1995, 0}},
      {-6, {-32768, 32767, 1}, 16423, true, {-16423, 16422, 1}},
      {-30, {30000, -30000, 7}, 949, false, {949, -949, 0}},
  };
  auto script = startCapture();
  for (const LevelCase& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gainDb) + " dB, first sample " +
                 std::to_string(c.samples[0]));
    receiver.setInputGainDb(c.gainDb);
    // One block of 512 frames with the case's samples at its start and zeros after.
    script->samples.assign(512, 0);
    std::copy(c.samples.begin(), c.samples.end(), script->samples.begin());
    script->position = 0;
    ASSERT_TRUE(receiver.poll());
    EXPECT_EQ(receiver.peak, c.peak);
    EXPECT_EQ(receiver.clipped, c.clipped);
    EXPECT_EQ(std::vector<std::int16_t>(receiver.block.begin(),
                                        receiver.block.begin() + static_cast<long>(c.after.size())),
              c.after);
  }
  // Each poll measures afresh.
  script->samples.assign(512, 10);
  script->position = 0;
  receiver.setInputGainDb(0);
  ASSERT_TRUE(receiver.poll());
  EXPECT_EQ(receiver.peak, 10);
  EXPECT_FALSE(receiver.clipped);
}

TEST_F(ReceiverInput, PeakCoversBothChannelsOfIq) {
  auto script = startCapture(ReceiverMode::SdrConsole, 48000);
  script->samples.assign(2 * 512, 0);
  script->samples[7] = -32768;  // a Q sample
  ASSERT_TRUE(receiver.poll());
  // The peak looks at both samples of each frame, so a full-scale Q alone sets peak and clip.
  EXPECT_EQ(receiver.peak, 32768);
  EXPECT_TRUE(receiver.clipped);
}

TEST(InputGain, IsClampedToThirtyDecibelsEitherWay) {
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
  // 10^(30/20) = 31.622776 caps both 30 and 45 dB. −45 dB is held at −30, 0.031622775, and −20 dB
  // gives 0.1.
  const std::pair<int, float> cases[] = {
      {0, 1.0f},           {45, 31.622776f}, {30, 31.622776f},
      {-45, 0.031622775f}, {6, 1.9952623f},  {-20, 0.1f},
  };
  for (const auto& [db, gain] : cases) {
    receiver.setInputGainDb(db);
    EXPECT_FLOAT_EQ(receiver.gain, gain) << db << " dB";
  }
  receiver.setInputGainDb(0);
  EXPECT_EQ(receiver.gain, 1.0f);
}

TEST(LoopbackSources, AreOpenedWithTheSourceIdRateAndChannels) {
  FakeSoundCards cards;
  std::wstring openedId;
  int openedRate = 0;
  int openedChannels = 0;
  // The application-playback opener records what it was asked for and returns a capture with that
  // many channels.
  Receiver receiver{ReceiverInputs{
      .soundCards = &cards,
      .openDesktopAudio = {},
      .openApplicationAudio = [&](const std::wstring& id, int rate, int channels) {
        openedId = id;
        openedRate = rate;
        openedChannels = channels;
        return std::make_unique<FakeCapture>(std::make_shared<FakeCaptureScript>(), channels);
      }}};
  // No capture is given, so start opens one through openApplicationAudio with the source id and
  // rate. SdrIq asks it for two channels.
  receiver.start(-1, ReceiverMode::SdrIq, std::nullopt, 32, AudioSource::ApplicationPlayback,
                 L"/usr/bin/player", 96000, nullptr);
  EXPECT_TRUE(receiver.capture);
  EXPECT_FALSE(receiver.stream);
  EXPECT_EQ(openedId, L"/usr/bin/player");
  EXPECT_EQ(openedRate, 96000);
  EXPECT_EQ(openedChannels, 2);
  receiver.stop();

  // A loopback source this build cannot open counts as no input.
  EXPECT_THROW(receiver.start(-1, ReceiverMode::Audio, std::nullopt, 32,
                              AudioSource::DesktopPlayback, L"", 48000, nullptr),
               std::runtime_error);
  // openDesktopAudio is empty here, so start throws and leaves no capture behind.
  EXPECT_FALSE(receiver.capture);
}

TEST(AudioInputs, ListsDevicesWithInputChannelsInOrder) {
  FakeSoundCards cards;
  cards.devices = {fakeDevice(0, 2), fakeDevice(1, 0), std::nullopt, fakeDevice(3, 1)};
  // Only devices with input channels are listed, in index order, each named with its index. The
  // missing entry and the zero-channel device are left out.
  const std::vector<AudioInput> expected = {{0, "ALSA: input 0", 2}, {3, "ALSA: input 3", 1}};
  EXPECT_EQ(audioInputs(cards), expected);
}

}  // namespace
}  // namespace kestrune
