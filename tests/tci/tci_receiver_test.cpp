// A receiver fed by a TCI transceiver, driven as the main loop drives it: the pending capture is
// serviced until it is ready, then handed to the receiver with its stream rate and the decode
// range applied; from then on every pass services the capture and polls the receiver. The test
// server streams a CW station; the receiver shows it in its waterfall bin and lists its call.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "receiver/receiver.h"
#include "tci_link_fixture.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

namespace signal = kestrune::test_signal;

constexpr int channelSlots = 32;
// Whole-hertz channel frequencies within this distance of the station count as the station.
constexpr int frequencyToleranceHz = 20;
// Float32 values of the largest stream frame the session takes.
constexpr std::size_t valuesPerFrameMessage = 4096;

// The main loop's TCI passes, reduced to the receiver's side. The waterfall levels of every row
// are summed per bin.
class TciReceiverLoop {
 public:
  TciReceiverLoop(const TciSettings& settings, ReceiverMode mode, std::pair<int, int> decodeRange)
      : mode(mode),
        decodeRange(decodeRange),
        pending(std::make_unique<TciCapture>(settings, mode == ReceiverMode::TciIq)) {}

  // One pass of the main loop.
  void service() {
    if (pending) {
      pending->service();
      if (pending->ready()) {
        startRevision = pending->tuningRevision();
        const int rate = pending->sampleRate();
        receiver.start(-1, mode, std::nullopt, channelSlots, AudioSource::RecordingDevice, L"",
                       rate, std::move(pending));
        receiver.configureDecoder(decodeRange, channelSlots, 0);
      }
    }
    TciCapture* running = capture();
    if (!running) return;
    running->service();
    if (receiver.poll()) {
      ++polls;
      addRows();
    }
  }

  TciCapture* capture() const { return dynamic_cast<TciCapture*>(receiver.capture.get()); }

  Receiver receiver;
  std::optional<unsigned long long> startRevision;
  int polls = 0;  // polls that processed samples
  std::size_t rows = 0;
  std::vector<std::uint64_t> levels;

 private:
  void addRows() {
    const auto bins = static_cast<std::size_t>(receiver.waterfallBins.binCount);
    levels.resize(bins);
    for (std::size_t i = 0; i < receiver.waterfallRows.size(); ++i) {
      levels[i % bins] += receiver.waterfallRows[i];
    }
    rows += receiver.waterfallRows.size() / bins;
  }

  ReceiverMode mode;
  std::pair<int, int> decodeRange;
  std::unique_ptr<TciCapture> pending;
};

// A float32 I/Q frame; its length counts values, as a fixed-size buffer's always does.
std::vector<std::uint8_t> iqFloatFrame(std::uint32_t receiver, std::uint32_t rate,
                                       std::span<const float> values) {
  return float32Frame(receiver, rate, 0, 2, values);
}

// Streams the samples one frame message at a time, each sent once the receiver has taken the one
// before, so the session's quarter-second buffer never overflows.
void stream(TciTestServer& server, TciReceiverLoop& loop, const signal::Mix& mix,
            const auto& frameOf) {
  const std::span<const float> samples(mix.samples);
  for (std::size_t start = 0; start < samples.size(); start += valuesPerFrameMessage) {
    const std::size_t count = std::min(valuesPerFrameMessage, samples.size() - start);
    server.sendBinary(frameOf(samples.subspan(start, count)));
    const int before = loop.polls;
    ASSERT_TRUE(serviceUntil(loop, [&] { return loop.polls > before; })) << "at value " << start;
  }
}

// Rows the analysis makes of `frames` frames: the first after one FFT length, then one per hop.
std::size_t rowsFor(std::size_t frames, const Receiver& receiver) {
  const auto fftSize = static_cast<std::size_t>(receiver.fftSize);
  if (frames < fftSize) return 0;
  return (frames - fftSize) / static_cast<std::size_t>(receiver.hop) + 1;
}

std::ptrdiff_t binIndexOf(double hz, const WaterfallBins& bins) {
  return std::lround(hz / bins.binHz) - bins.firstBin;
}

std::ptrdiff_t strongestBinIndex(const std::vector<std::uint64_t>& levels) {
  return std::max_element(levels.begin(), levels.end()) - levels.begin();
}

const Channel* channelNear(const std::vector<Channel>& channels, double hz) {
  for (const Channel& channel : channels) {
    if (!channel.text.empty() &&
        std::abs(channel.frequency - static_cast<int>(std::lround(hz))) <= frequencyToleranceHz) {
      return &channel;
    }
  }
  return nullptr;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void expectStationCall(const std::vector<Channel>& channels, double hz) {
  const Channel* channel = channelNear(channels, hz);
  ASSERT_NE(channel, nullptr) << channels.size() << " channels";
  EXPECT_NE(channel->text.find(L"CQ DE Q1AB Q1AB K"), std::wstring::npos) << narrow(channel->text);
  ASSERT_THAT(channel->decodedCalls, testing::SizeIs(1));
  const DecodedCall& call = channel->decodedCalls.front();
  EXPECT_EQ(call.call, L"Q1AB");
  EXPECT_EQ(call.count, 2);
  EXPECT_TRUE(call.cq);
  EXPECT_TRUE(call.de);
}

// The tone stays below the waterfall's top level (-25 dBFS), so its own bin is the strongest.
constexpr double stationAmplitude = 0.03;

signal::Mix stationMix(double rate, signal::SampleLayout layout, double offsetHz,
                       std::uint64_t seed) {
  signal::MixSetup setup;
  setup.sampleRate = rate;
  setup.layout = layout;
  // Silence after the keying lets the decoder close the last word.
  setup.tailSeconds = 2.5;
  setup.stations = {signal::Station{.text = "CQ DE Q1AB Q1AB K",
                                    .wpm = 28.0,
                                    .frequencyHz = offsetHz,
                                    .amplitude = stationAmplitude,
                                    .startSeconds = 0.3}};
  setup.noise = signal::Noise{.snrDb = 22.0, .referenceAmplitude = stationAmplitude};
  setup.seed = seed;
  return signal::synthesize(setup);
}

TEST(TciReceiver, AStreamedCwStationShowsInItsBinAndListsItsCall) {
  struct Case {
    const char* label;
    ReceiverMode mode;
    int rate;
    double stationHz;  // the audio pitch, or the offset from the I/Q centre
    std::uint64_t seed;
    std::vector<std::pair<std::string, std::string>> replies;
    const char* startCommand;
    std::pair<int, int> decodeRange;
    RadioHz tunedHz;                        // the dial (audio) or the I/Q centre
    std::optional<std::string> modulation;  // audio only
  };
  const Case cases[] = {
      // The audio band, as the main window decodes it without an audio filter or CW-only
      // decoding.
      {"12 kHz audio",
       ReceiverMode::TciAudio,
       12000,
       700.0,
       7,
       {{"VFO:0,0;", "VFO:0,0,7025000;"}, {"MODULATION:0;", "MODULATION:0,cw;"}},
       "AUDIO_START:0;",
       {100, 3000},
       7'025'000,
       "CW"},
      // The whole I/Q band, as the main window decodes it without CW-only decoding; the tone
      // belongs 5 kHz below the centre, not above it.
      {"48 kHz I/Q",
       ReceiverMode::TciIq,
       48000,
       -5000.0,
       11,
       {{"VFO:0,0;", "VFO:0,0,7025000;"}, {"DDS:0;", "DDS:0,7030000;"}},
       "IQ_START:0;",
       {-24000, 24000},
       7'030'000,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool iq = c.mode == ReceiverMode::TciIq;
    const signal::Mix mix = stationMix(
        c.rate, iq ? signal::SampleLayout::Iq : signal::SampleLayout::Real, c.stationHz, c.seed);

    TciTestServer server;
    for (const auto& [command, reply] : c.replies) server.replyTo(command, {reply});
    TciReceiverLoop loop(iq ? captureSettings(server.port(), 0, 12000, c.rate)
                            : captureSettings(server.port(), 0, c.rate),
                         c.mode, c.decodeRange);
    ASSERT_TRUE(serviceUntil(loop, [&] { return receivedCommand(server, c.startCommand); }));
    stream(server, loop, mix, [&](std::span<const float> values) {
      return iq ? iqFloatFrame(0, static_cast<std::uint32_t>(c.rate), values)
                : audioFrame(0, static_cast<std::uint32_t>(c.rate), values);
    });
    if (HasFatalFailure()) return;

    const TciCapture* capture = loop.capture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(iq ? capture->centerFrequency() : capture->dialFrequency(), c.tunedHz);
    if (c.modulation) {
      EXPECT_EQ(capture->modulation(), *c.modulation);
    }
    EXPECT_EQ(capture->tuningRevision(), loop.startRevision) << "samples were dropped for a retune";

    const Receiver& receiver = loop.receiver;
    EXPECT_EQ(receiver.sampleRate, c.rate);
    EXPECT_EQ(loop.rows, rowsFor(mix.frames, receiver)) << "every streamed frame is analysed once";
    EXPECT_EQ(strongestBinIndex(loop.levels), binIndexOf(c.stationHz, receiver.waterfallBins));
    expectStationCall(receiver.channels(), c.stationHz);
  }
}

}  // namespace
}  // namespace kestrune
