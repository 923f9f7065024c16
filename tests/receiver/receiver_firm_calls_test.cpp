// Firm calls as the main window sees them: the channel list read at a steady interval while a
// station is being decoded, so that words the decoder is still building are read too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "receiver/receiver.h"
#include "steady_readings.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

using namespace kestrune::test_signal;

constexpr int rate = 48000;
constexpr double stationHz = 800.0;
constexpr double wpm = 28.0;
constexpr double leadSeconds = 0.5;
const std::wstring call = L"VK9KE";

std::vector<std::int16_t> stationSignal(const std::string& text, double tailSeconds) {
  MixSetup setup;
  setup.sampleRate = rate;
  setup.tailSeconds = tailSeconds;
  setup.stations = {{.text = text,
                     .wpm = wpm,
                     .frequencyHz = stationHz,
                     .amplitude = 0.3,
                     .startSeconds = leadSeconds}};
  setup.noise = Noise{18.0, 0.3};
  setup.seed = 7;
  return toPcm16(synthesize(setup).samples);
}

// Seconds from the start of the signal to the end of the keying of `text`.
double keyedUntil(const std::string& text) {
  return leadSeconds + keyedSeconds(morseElements(text, KeyingTiming{.wpm = wpm}));
}

std::string narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

const DecodedCall* firmCall(const Channel& channel, const std::wstring& wanted) {
  for (const DecodedCall& decoded : channel.decodedCalls) {
    if (decoded.call == wanted && decoded.count > 0) return &decoded;
  }
  return nullptr;
}

int firmCount(const Reading& reading) {
  int count = 0;
  for (const Channel& channel : reading.channels) {
    if (const DecodedCall* decoded = firmCall(channel, call))
      count = std::max(count, decoded->count);
  }
  return count;
}

TEST(ReceiverFirmCalls, APartOfARepeatedCallIsNeverFirm) {
  const std::string line = "CQ VK9KE VK9KE TEST";
  const std::vector<Reading> readings =
      readSteadily(stationSignal(line + " " + line + " " + line, 2.0));

  for (const Reading& reading : readings) {
    for (const Channel& channel : reading.channels) {
      for (const DecodedCall& decoded : channel.decodedCalls) {
        const bool properPrefix =
            decoded.call.size() < call.size() && call.starts_with(decoded.call);
        EXPECT_FALSE(properPrefix && decoded.count > 0)
            << "at " << reading.seconds << " s: " << narrow(decoded.call) << " in "
            << narrow(channel.text);
      }
    }
  }

  // The second copy counts once the next word has begun, long before the line ends.
  const double secondCopyCounted = keyedUntil(line);
  bool counted = false;
  for (const Reading& reading : readings) {
    if (reading.seconds > secondCopyCounted) break;
    counted = counted || firmCount(reading) >= 2;
  }
  EXPECT_TRUE(counted) << "the call was not counted twice by " << secondCopyCounted << " s";
}

// The decoder flags the last character of a transmission as heard at a low level (its trailing
// silence counts towards it), so such a call is finished but not firm; what matters here is that
// it is judged at all once the channel stops decoding it.
TEST(ReceiverFirmCalls, ACallEndingTheTransmissionIsFinishedWhenTheChannelStops) {
  const std::string text = "DE VK9KE";
  const std::vector<Reading> readings = readSteadily(stationSignal(text, 4.0));

  const Reading* finished = nullptr;
  const Channel* station = nullptr;
  for (const Reading& reading : readings) {
    for (const Channel& channel : reading.channels) {
      if (!channel.spans.empty()) {
        finished = &reading;
        station = &channel;
      }
    }
    if (finished) break;
  }
  ASSERT_NE(finished, nullptr) << "the call was never finished";
  EXPECT_GT(finished->seconds, keyedUntil(text));
  // Paused, or closed by the decoder's final emission, which puts two blanks after the word.
  const bool paused = station->state == KL_STATE_PAUSED || station->state == KL_STATE_LOCKED_PAUSED;
  EXPECT_TRUE(paused || station->text.ends_with(L"  ")) << station->state;
  ASSERT_EQ(station->spans.size(), 1u);
  EXPECT_EQ(station->text.substr(static_cast<std::size_t>(station->spans[0].offset),
                                 static_cast<std::size_t>(station->spans[0].length)),
            call);
  ASSERT_EQ(station->decodedCalls.size(), 1u);
  EXPECT_EQ(station->decodedCalls[0].call, call);
}

}  // namespace
}  // namespace kestrune
