// The SDR Console capture fed by the SDRRepeater.dll double's own thread: acknowledgement of
// centre and rate, sample conversion, the ring, the no-data time-out and the one-stream rule.
#include "capture_fixture.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

using std::chrono::milliseconds;
using testing::IsEmpty;

// The report sets a 7.03 MHz centre and a 96 kHz rate; the spectrum is what the capture should
// acknowledge for it.
constexpr RadioReport radio7030{7'030'000, 96'000};
constexpr CaptureSpectrum spectrum7030{7'030'000, 96'000};
// The ring size the overflow cases rely on: 0x80000 is 524,288 frames.
constexpr std::uint64_t ringFrames = 0x80000;
// How long the double may take to deliver a long stream: generous, the case ends when it is done.
constexpr auto deliveryLimit = std::chrono::seconds(30);
constexpr char noDataText[] =
    "No I/Q data from SDR Console. Start the radio and check the UDP listener port.";

// Takes the first vector by value so it can be extended and returned without a further copy.
std::vector<std::int16_t> concatenated(std::vector<std::int16_t> first,
                                       const std::vector<std::int16_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Returns the message of a std::runtime_error thrown by the action, or an empty string if nothing
// was thrown. Other exceptions pass through.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST_F(CaptureTest, DeliversOnlyWhatArrivedAfterTheRadioReportOnceItIsAcknowledged) {
  const auto capture = open();
  const auto early = numberedFrames(0, 100);
  const auto late = numberedFrames(100, 200);
  deliver({iq16Block(early), radio7030, iq16Block(late)});

  std::int16_t buffer[2];
  // The late frames have arrived, but read gives nothing until spectrumInfo acknowledges the
  // report. After that, only the frames after the report come out; the early ones are gone.
  EXPECT_EQ(capture->read(buffer, 1), 0u);
  EXPECT_EQ(capture->spectrumInfo(), spectrum7030);
  EXPECT_EQ(readAll(*capture), late);
}

struct RadioChange {
  const char* label;
  RadioReport report;
  // Whether frames buffered before the report survive it.
  bool keepsBuffer;
};

// Lets googletest print the label for a failing parameter instead of the struct's raw bytes.
void PrintTo(const RadioChange& change, std::ostream* out) { *out << change.label; }

class CaptureRadioChangeTest : public CaptureTest,
                               public testing::WithParamInterface<RadioChange> {};

// A repeated identical report keeps the 500 earlier frames ahead of the 300 later ones. A new
// centre or rate drops the 500, and the 300 come out only after spectrumInfo returns the new
// values.
TEST_P(CaptureRadioChangeTest, ANewCentreOrRateEmptiesTheBufferUntilAcknowledged) {
  const auto capture = open();
  const auto before = numberedFrames(0, 500);
  const auto after = numberedFrames(500, 300);
  deliver({radio7030});
  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);

  deliver({iq16Block(before), GetParam().report, iq16Block(after)});

  if (GetParam().keepsBuffer) {
    EXPECT_EQ(readAll(*capture), concatenated(before, after));
    return;
  }
  std::int16_t buffer[2];
  EXPECT_EQ(capture->read(buffer, 1), 0u);
  EXPECT_EQ(capture->spectrumInfo(),
            (CaptureSpectrum{GetParam().report.centerHz,
                             static_cast<std::int32_t>(GetParam().report.sampleRate)}));
  EXPECT_EQ(readAll(*capture), after);
}

INSTANTIATE_TEST_SUITE_P(Reports, CaptureRadioChangeTest,
                         testing::Values(RadioChange{"SameCentreAndRate", radio7030, true},
                                         RadioChange{"NewCentre", {7'031'500, 96'000}, false},
                                         RadioChange{"NewRate", {7'030'000, 48'000}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CaptureTest, ConvertsFloatSamplesByLimitingAndTruncating) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  // Values are limited to -32768..32767 and truncated toward zero, so -12.7 gives -12 and -32768.5
  // gives -32768. NaN and both infinities give 0, not a limit.
  const std::vector<std::pair<float, std::int16_t>> cases{{40000.0f, 32767},
                                                          {-40000.0f, -32768},
                                                          {-12.7f, -12},
                                                          {12.7f, 12},
                                                          {nan, 0},
                                                          {infinity, 0},
                                                          {-infinity, 0},
                                                          {32767.9f, 32767},
                                                          {-32768.0f, -32768},
                                                          {-32768.5f, -32768},
                                                          {-32767.9f, -32767},
                                                          {0.0f, 0}};
  // Consecutive values fill I and Q in turn.
  std::vector<float> samples;
  std::vector<std::int16_t> expected;
  for (const auto& [value, converted] : cases) {
    samples.push_back(value);
    expected.push_back(converted);
  }
  const auto capture = open();
  deliver({radio7030, iqFloatBlock(samples)});

  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  EXPECT_EQ(readAll(*capture), expected);
}

TEST_F(CaptureTest, CopiesSixteenBitSamplesUnchanged) {
  const std::vector<std::int16_t> samples{-32768, 32767, 0, -1, 1, 12345};
  const auto capture = open();
  deliver({radio7030, iq16Block(samples)});

  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  EXPECT_EQ(readAll(*capture), samples);
}

TEST_F(CaptureTest, IgnoresMalformedBlocksWhichDoNotCountAsData) {
  const auto capture = open();
  deliver({radio7030});
  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);

  // The report came at time zero, and this advance plus the one below makes 5000 ms with no
  // accepted block. None of the four malformed blocks resets the no-data timer.
  time.advance(milliseconds(4000));
  IqBlock wide = iq16Block(numberedFrames(0, 10));
  wide.bitsPerSample = 24;
  IqBlock empty = iq16Block(numberedFrames(0, 10));
  empty.frameCount = 0;
  IqBlock negative = iq16Block(numberedFrames(0, 10));
  negative.frameCount = -10;
  // A default-constructed block given a frame count; the default block carries no samples.
  IqBlock null;
  null.frameCount = 10;
  deliver({wide, empty, negative, null});

  EXPECT_THAT(readAll(*capture), IsEmpty());
  time.advance(milliseconds(1000));
  EXPECT_EQ(errorOf([&] { readAll(*capture); }), noDataText);
}

TEST_F(CaptureTest, ReportsNoDataWhenTheRadioNeverReports) {
  const auto capture = open();
  time.advance(milliseconds(3000));
  // Blocks before any radio report are dropped and do not count as data.
  deliver({iq16Block(numberedFrames(0, 100))});

  // 3000 + 1999 = 4999 ms since open gives no error yet. One more millisecond reaches the 5000 ms
  // limit.
  time.advance(milliseconds(1999));
  EXPECT_EQ(errorOf([&] { readAll(*capture); }), "");
  time.advance(milliseconds(1));
  EXPECT_EQ(errorOf([&] { readAll(*capture); }), noDataText);
}

TEST_F(CaptureTest, EveryAcceptedBlockRestartsTheNoDataTime) {
  const auto capture = open();
  deliver({radio7030});
  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  time.advance(milliseconds(4000));
  const auto frames = numberedFrames(0, 100);
  // This block restarts the timer. Reading stays fine 4999 ms after it, although 8999 ms have
  // passed since the report, and fails at 5000 ms.
  deliver({iq16Block(frames)});

  time.advance(milliseconds(4999));
  EXPECT_EQ(readAll(*capture), frames);
  time.advance(milliseconds(1));
  EXPECT_EQ(errorOf([&] { readAll(*capture); }), noDataText);
}

TEST_F(CaptureTest, ABlockLongerThanTheRingLeavesTheNewestFrames) {
  const auto capture = open();
  // One block of ringFrames + 1000 frames overwrites its own first 1000 frames. The reader gets
  // frames 1000 up to ringFrames + 999.
  deliver({radio7030, iq16Block(numberedFrames(0, ringFrames + 1000))});

  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  EXPECT_EQ(readAll(*capture), numberedFrames(1000, ringFrames));
}

TEST_F(CaptureTest, AReaderFallingBehindContinuesAtTheOldestFrameHeld) {
  const auto capture = open();
  deliver({radio7030, iq16Block(numberedFrames(0, 1000))});
  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  std::vector<std::int16_t> buffer(2 * 500);
  ASSERT_EQ(capture->read(buffer.data(), 500), 500u);

  // The reader still has frames 500-999 unread when ringFrames new frames arrive and overwrite all
  // of them. Reading resumes at frame 1000, the oldest frame held.
  deliver({iq16Block(numberedFrames(1000, ringFrames))});

  EXPECT_EQ(readAll(*capture), numberedFrames(1000, ringFrames));
}

TEST_F(CaptureTest, SpectrumIsZeroUntilARateAndAPositiveCentreAreReported) {
  const auto capture = open();
  EXPECT_EQ(capture->spectrumInfo(), CaptureSpectrum{});
  // A centre of zero or below, or a zero rate, leaves the spectrum zeroed. The block after the
  // zero-centre report never reaches the reader.
  deliver({RadioReport{0, 96'000}, iq16Block(numberedFrames(0, 10))});
  EXPECT_EQ(capture->spectrumInfo(), CaptureSpectrum{});
  deliver({RadioReport{-7'030'000, 96'000}});
  EXPECT_EQ(capture->spectrumInfo(), CaptureSpectrum{});
  deliver({RadioReport{7'030'000, 0}});
  EXPECT_EQ(capture->spectrumInfo(), CaptureSpectrum{});
  EXPECT_THAT(readAll(*capture), IsEmpty());
}

TEST_F(CaptureTest, RefusesSampleRatesBelow8000HzUntilAnotherRateIsReported) {
  const auto capture = open();
  // 7,999 is under the 8,000 floor. The two others do not fit the spectrum's int32_t rate.
  for (const unsigned rate : {7'999u, 2'147'483'648u, 4'294'967'295u}) {
    deliver({RadioReport{7'030'000, rate}, iq16Block(numberedFrames(0, 10))});
    EXPECT_EQ(errorOf([&] { capture->spectrumInfo(); }),
              "The SDR Console I/Q sample rate is invalid.")
        << rate;
    // The error repeats on every call, not only once, and blocks sent under the bad rate are
    // dropped. The valid 8,000 report afterwards clears the error.
    EXPECT_EQ(errorOf([&] { capture->spectrumInfo(); }),
              "The SDR Console I/Q sample rate is invalid.")
        << rate;
    EXPECT_THAT(readAll(*capture), IsEmpty()) << rate;
  }
  deliver({RadioReport{7'030'000, 8'000}});
  EXPECT_EQ(capture->spectrumInfo(), (CaptureSpectrum{7'030'000, 8'000}));
}

TEST_F(CaptureTest, ASecondCaptureFailsAndTheFirstKeepsStreaming) {
  const auto first = open();
  deliver({radio7030});
  ASSERT_EQ(first->spectrumInfo(), spectrum7030);

  EXPECT_EQ(errorOf([&] { open(); }), "An SDR Console Data Repeater stream is already open.");

  const auto frames = numberedFrames(0, 100);
  deliver({iq16Block(frames)});
  EXPECT_EQ(readAll(*first), frames);
  const auto log = control.log();
  // Exactly one Connect and no Disconnect: the refused second open never touched the first
  // stream's connection.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& call) { return call.starts_with("Connect("); }),
            1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Disconnect()"), 0);
}

TEST_F(CaptureTest, ConnectsWithTheSettingsAndDisconnectsWhenDestroyed) {
  settings.host = L"192.0.2.7";
  settings.port = 50100;
  settings.listener = 50101;
  open().reset();

  const auto log = control.log();
  EXPECT_THAT(log, testing::Contains("Connect(desktop, 192.0.2.7, 50100, 50101)"));
  // Destroying the capture ends with the same three teardown calls that close makes.
  EXPECT_THAT(
      std::vector(log.end() - 3, log.end()),
      testing::ElementsAre("Disconnect()", "IQDataSetCallback(null)", "RadioSetCallback(null)"));
  EXPECT_EQ(control.iqCallback(), nullptr);
  EXPECT_EQ(control.radioCallback(), nullptr);
}

TEST_F(CaptureTest, ConnectionFailuresExplainThemselvesAndFreeTheStream) {
  TemporaryFolder folder;
  const auto incomplete =
      copyAs(INCOMPLETE_REPEATER_DOUBLE_PATH, folder.path() / "old", "SDRRepeater.dll");
  const auto notALibrary = folder.path() / "text" / "SDRRepeater.dll";
  std::filesystem::create_directories(notALibrary.parent_path());
  std::ofstream(notALibrary) << "not a library\n";

  control.setConnectResult(0);
  // Each failure gives its own message.
  EXPECT_EQ(errorOf([&] { open(); }), "Could not connect to the SDR Console Data Repeater.");
  control.setConnectResult(1);

  settings.dllPath = widen(incomplete.string());
  EXPECT_EQ(errorOf([&] { open(); }),
            "SDRRepeater.dll does not expose the required Data Repeater interface. Update SDR "
            "Console V3.");

  settings.dllPath = widen(notALibrary.string());
  EXPECT_EQ(errorOf([&] { open(); }), "Could not load SDRRepeater.dll (Windows error 126).");

  settings.dllPath = widen(REPEATER_DOUBLE_PATH);
  // This open succeeds only if every failure above released the single-stream slot; otherwise it
  // would fail as already open.
  EXPECT_NE(open(), nullptr);
}

TEST_F(CaptureTest, ReadsWhileTheDataRepeaterDelivers) {
  // Fewer frames than the ring holds, so a reader held up for a while still loses nothing.
  constexpr std::uint64_t blocks = 500;
  constexpr std::uint64_t blockFrames = 960;
  const auto capture = open();
  deliver({radio7030});
  ASSERT_EQ(capture->spectrumInfo(), spectrum7030);
  std::vector<RepeaterEvent> events;
  for (std::uint64_t b = 0; b < blocks; ++b)
    events.push_back(iq16Block(numberedFrames(b * blockFrames, blockFrames)));

  control.send(std::move(events));
  const std::vector<std::int16_t> sent = numberedFrames(0, blocks * blockFrames);
  std::vector<std::int16_t> received;
  std::vector<std::int16_t> buffer(2 * 1024);
  const auto deadline = std::chrono::steady_clock::now() + deliveryLimit;
  for (bool last = false; !last;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the double never delivered it all";
    // Asked before reading, so the last round reads everything.
    last = control.allDelivered();
    // Drains until read returns zero frames. The loop only ends after a drain that started with
    // allDelivered() already true.
    while (const std::uint64_t frames = capture->read(buffer.data(), 1024)) {
      received.insert(received.end(), buffer.begin(), buffer.begin() + 2 * frames);
      ASSERT_LE(received.size(), sent.size()) << "more frames came than were sent";
    }
    std::this_thread::yield();
  }

  EXPECT_EQ(received, sent);
}

TEST_F(CaptureTest, EndsWhileTheDataRepeaterIsStillDelivering) {
  auto capture = open();
  deliver({radio7030});
  std::vector<RepeaterEvent> events;
  for (std::uint64_t b = 0; b < 200; ++b) events.push_back(iq16Block(numberedFrames(b * 960, 960)));
  control.send(std::move(events));

  // Destroyed while the double's thread may still be sending the 200 blocks.
  capture.reset();

  EXPECT_THAT(control.log(), testing::Contains("Disconnect()"));
  // A new stream starts cleanly after the old one was cut off mid-delivery.
  control.reset();
  const auto next = open();
  deliver({radio7030, iq16Block(numberedFrames(0, 10))});
  ASSERT_EQ(next->spectrumInfo(), spectrum7030);
  EXPECT_EQ(readAll(*next), numberedFrames(0, 10));
}

}  // namespace
}  // namespace kestrune
