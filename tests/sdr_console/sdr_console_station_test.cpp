// A CW station streamed by the Data Repeater double: it reaches the reader sample for sample
// under the centre and rate the radio reported, and a receiver fed by the capture shows it on the
// waterfall at its offset and decodes its call.
#include "capture_fixture.h"
#include "polled_rows.h"
#include "receiver/receiver.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

namespace signal = kestrune::test_signal;

constexpr RadioHz dialHz = 7'030'000;
constexpr unsigned rateHz = 96'000;
constexpr double stationOffsetHz = 2000.0;
// The Data Repeater's blocks are 10 ms; a burst of them stays well inside the capture's ring.
constexpr std::size_t blockFrames = rateHz / 100;
constexpr std::size_t blocksPerBurst = 50;

// What the main window hands the receiver before SDR Console has reported its stream.
constexpr int startRateHz = 48'000;
constexpr int channelSlots = 32;
// The whole I/Q band, as the main window decodes it without an audio filter or CW-only decoding.
constexpr int halfBandHz = static_cast<int>(rateHz / 2);
constexpr std::pair<int, int> wholeBand{-halfBandHz, halfBandHz};
// Whole-hertz channel frequencies within this distance of the station count as the station.
constexpr int frequencyToleranceHz = 20;

struct StationSignal {
  std::size_t frames = 0;
  std::vector<std::int16_t> samples;  // interleaved I, Q
};

StationSignal stationSignal() {
  signal::MixSetup setup;
  setup.sampleRate = rateHz;
  setup.layout = signal::SampleLayout::Iq;
  // Silence after the keying lets the decoder close the last word.
  setup.tailSeconds = 2.5;
  setup.stations = {signal::Station{.text = "CQ DE Q1AB Q1AB K",
                                    .wpm = 30.0,
                                    .frequencyHz = stationOffsetHz,
                                    .amplitude = 0.3,
                                    .startSeconds = 0.3}};
  setup.noise = signal::Noise{.snrDb = 25.0, .referenceAmplitude = 0.3};
  setup.seed = 11;
  const signal::Mix mix = signal::synthesize(setup);
  return {mix.frames, signal::toPcm16(mix.samples)};
}

class StationTest : public CaptureTest {
 protected:
  // Sends the station through the double in bursts of 10 ms blocks; `afterBurst` runs once the
  // double has delivered each burst.
  void stream(const StationSignal& station, const std::function<void()>& afterBurst) {
    const std::span<const std::int16_t> samples(station.samples);
    for (std::size_t frame = 0; frame < station.frames;) {
      std::vector<RepeaterEvent> burst;
      for (std::size_t b = 0; b < blocksPerBurst && frame < station.frames; ++b) {
        const std::size_t frames = std::min(blockFrames, station.frames - frame);
        burst.push_back(iq16Block(samples.subspan(2 * frame, 2 * frames)));
        frame += frames;
      }
      deliver(std::move(burst));
      afterBurst();
    }
  }
};

// The receiver's side of the main loop in SDR Console mode: a new centre or rate from the
// capture goes to the receiver and the decode range is applied again, then the receiver is
// polled. The waterfall levels of every row are summed per bin.
class SdrConsoleLoop {
 public:
  explicit SdrConsoleLoop(Receiver& receiver) : receiver(receiver) {}

  void pass() {
    const CaptureSpectrum now = receiver.capture->spectrumInfo();
    if (now != spectrum) {
      // The first report moves the origin from nothing, so the decoder is not shifted.
      spectrum = now;
      receiver.updateCaptureSpectrum(now);
      receiver.configureDecoder(wholeBand, channelSlots, 0);
    }
    EXPECT_TRUE(pollUntilIdle(receiver, [this] { addRows(); }));
  }

  CaptureSpectrum spectrum;
  std::vector<std::uint64_t> levels;

 private:
  void addRows() {
    const auto bins = static_cast<std::size_t>(receiver.waterfallBins.binCount);
    levels.resize(bins);
    for (std::size_t i = 0; i < receiver.waterfallRows.size(); ++i)
      levels[i % bins] += receiver.waterfallRows[i];
  }

  Receiver& receiver;
};

const Channel* channelNear(const std::vector<Channel>& channels, double hz) {
  for (const Channel& channel : channels) {
    if (!channel.text.empty() &&
        std::abs(channel.frequency - static_cast<int>(hz)) <= frequencyToleranceHz)
      return &channel;
  }
  return nullptr;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST_F(StationTest, DeliversACwStationTwoKilohertzAboveTheCentre) {
  const StationSignal station = stationSignal();
  const auto capture = open();
  deliver({RadioReport{dialHz, rateHz}});
  ASSERT_EQ(capture->spectrumInfo(), (CaptureSpectrum{dialHz, rateHz}));

  std::vector<std::int16_t> received;
  stream(station, [&] {
    const std::vector<std::int16_t> read = readAll(*capture);
    received.insert(received.end(), read.begin(), read.end());
  });

  EXPECT_EQ(capture->spectrumInfo(), (CaptureSpectrum{dialHz, rateHz}));
  EXPECT_EQ(received, station.samples);
}

TEST_F(StationTest, ReceiverShowsTheStationAtItsOffsetAndListsItsCall) {
  const StationSignal station = stationSignal();
  Receiver receiver;
  receiver.start(-1, ReceiverMode::SdrConsole, std::nullopt, channelSlots,
                 AudioSource::RecordingDevice, L"", startRateHz, open());
  SdrConsoleLoop loop(receiver);

  loop.pass();
  EXPECT_EQ(loop.spectrum, CaptureSpectrum{});
  EXPECT_FALSE(receiver.decoder);

  deliver({RadioReport{dialHz, rateHz}});
  stream(station, [&] { loop.pass(); });

  EXPECT_EQ(loop.spectrum, (CaptureSpectrum{dialHz, rateHz}));
  EXPECT_EQ(receiver.sampleRate, static_cast<int>(rateHz));
  const WaterfallBins& bins = receiver.waterfallBins;
  ASSERT_EQ(loop.levels.size(), static_cast<std::size_t>(bins.binCount));
  const auto strongest = std::max_element(loop.levels.begin(), loop.levels.end());
  EXPECT_EQ(strongest - loop.levels.begin(),
            std::lround(stationOffsetHz / bins.binHz) - bins.firstBin);

  const std::vector<Channel> channels = receiver.channels();
  const Channel* channel = channelNear(channels, stationOffsetHz);
  ASSERT_NE(channel, nullptr) << channels.size() << " channels";
  EXPECT_NE(channel->text.find(L"CQ DE Q1AB Q1AB K"), std::wstring::npos) << narrow(channel->text);
  EXPECT_EQ(channel->callsigns, L"Q1AB Q1AB");
  ASSERT_THAT(channel->decodedCalls, testing::SizeIs(1));
  const DecodedCall& call = channel->decodedCalls.front();
  EXPECT_EQ(call.call, L"Q1AB");
  EXPECT_EQ(call.count, 2);
  EXPECT_TRUE(call.cq);
  EXPECT_TRUE(call.de);
}

}  // namespace
}  // namespace kestrune
