// Spots over a band that a radio's mute leaves quiet in places. Four stations send their calls in
// rounds into a private PulseAudio sink, the dial comes from rigctld's dummy rig, and the spots are
// read on the telnet cluster port. Each case makes the band quiet its own way; the check is the
// same for all: the quieted band spots no call that is neither on air nor spotted from the same
// band without the quiet, reads no call stronger than that band does beyond the few decibels by
// which two plays of it differ, and it still spots every station.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sound_window_fixture.h"
#include "test_signal/signal_mix.h"
#include "window_test_support.h"

namespace kestrune::test {

// Every station sends its call between the words of each round: twice in the first, once in the
// others. A round's first call starts at the same moment at every station, so that one quiet
// stretch there cuts every station's call. The quiet goes between quietFrom and quietUntil: round
// 0's two calls are what spots each station, and the last round's end word, read after a second
// of plain band, tells the test that the band is through. A receiver started while its radio
// mutes it hears quiet from the first second on: a case may also quiet round 0's first words, from
// the band's start until openingUntil.
struct QuietBand {
  test_signal::Mix mix;
  std::vector<double> callSeconds;  // where each round's first call starts
  double shortestCall = 0.0;        // seconds
  double openingUntil = 0.0;        // a second before round 0's calls
  double quietFrom = 0.0;           // the end of round 0
  double quietUntil = 0.0;          // a second before the first station's end word
};

// A way of making the band quiet in places.
struct QuietCase {
  const char* name;
  test_signal::Mix (*quieted)(const QuietBand& band);
};

void PrintTo(const QuietCase& quiet, std::ostream* out);

// The case's name, for INSTANTIATE_TEST_SUITE_P.
std::string quietCaseName(const ::testing::TestParamInfo<QuietCase>& info);

// What one band played into a fresh window gave.
struct SpotRun {
  std::vector<Spot> spots;
  std::map<std::string, int> heard;  // calls decoded, counted as noteHeardCalls counts
};

// A program instantiates the suite with its table of cases.
class QuietSpottingTest : public SoundWindowTest, public ::testing::WithParamInterface<QuietCase> {
 protected:
  static void TearDownTestSuite() { plain.reset(); }

  // The spots of the band without the quiet, which is the same for every case: the suite plays it
  // once, and the case that plays it goes on in a fresh window.
  const SpotRun& plainRun(const QuietBand& band);
  // Plays `band` into the window and returns once every station's last word has been decoded.
  SpotRun spotsOf(const test_signal::Mix& band, const std::string& name);

  static std::optional<SpotRun> plain;
};

}  // namespace kestrune::test
