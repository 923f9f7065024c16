// A CW station streamed by the Data Repeater double reaches the reader sample for sample, under
// the centre and rate the radio reported.
#include "capture_fixture.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gmock/gmock.h>

namespace {

namespace signal = kestrune::test_signal;

constexpr long long dialHz = 7'030'000;
constexpr unsigned rateHz = 96'000;
// The Data Repeater's blocks are 10 ms; a burst of them stays well inside the capture's ring.
constexpr std::size_t blockFrames = rateHz / 100;
constexpr std::size_t blocksPerBurst = 50;

TEST_F(CaptureTest, DeliversACwStationTwoKilohertzAboveTheCentre)
{
    signal::MixSetup setup;
    setup.sampleRate = rateHz;
    setup.layout = signal::SampleLayout::Iq;
    setup.stations = {signal::Station{.text = "CQ DL1ABC", .wpm = 28.0, .frequencyHz = 2000.0}};
    setup.noise = signal::Noise{.snrDb = 20.0, .referenceAmplitude = 0.25};
    setup.seed = 11;
    const signal::Mix mix = signal::synthesize(setup);
    const std::vector<std::int16_t> station = signal::toPcm16(mix.samples);

    const auto capture = open();
    deliver({RadioReport{dialHz, rateHz}});
    ASSERT_EQ(capture->spectrumInfo(), (CaptureSpectrum{dialHz, rateHz}));

    std::vector<std::int16_t> received;
    const std::span<const std::int16_t> samples(station);
    for (std::size_t frame = 0; frame < mix.frames;) {
        std::vector<RepeaterEvent> burst;
        for (std::size_t b = 0; b < blocksPerBurst && frame < mix.frames; ++b) {
            const std::size_t frames = std::min(blockFrames, mix.frames - frame);
            burst.push_back(iq16Block(samples.subspan(2 * frame, 2 * frames)));
            frame += frames;
        }
        deliver(std::move(burst));
        const std::vector<std::int16_t> read = readAll(*capture);
        received.insert(received.end(), read.begin(), read.end());
    }

    EXPECT_EQ(capture->spectrumInfo(), (CaptureSpectrum{dialHz, rateHz}));
    EXPECT_EQ(received, station);
}

} // namespace
