/*
 * Builds a synthetic mix of two keyed stations and checks a receiver's channel list against it.
 * The check ignores channels with no decoded text and matches each station by frequency within a
 * tolerance. It then checks list order, the decoded text, the callsign spans, and each decoded
 * call's count and CQ and DE flags.
 */
#include "two_stations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

using namespace kestrune::test_signal;

// Whole-hertz frequencies within this distance of a station count as that station.
constexpr int frequencyToleranceHz = 20;

// Returns the first channel in list order within the tolerance; hz is truncated to whole hertz, so
// 700.0 matches channels from 680 to 720.
const Channel* near(const std::vector<const Channel*>& channels, double hz) {
  for (const Channel* channel : channels) {
    if (std::abs(channel->frequency - static_cast<int>(hz)) <= frequencyToleranceHz) return channel;
  }
  return nullptr;
}

const DecodedCall* findCall(const Channel& channel, const std::wstring& call) {
  for (const DecodedCall& decoded : channel.decodedCalls) {
    if (decoded.call == call) return &decoded;
  }
  return nullptr;
}

// Each call is keyed twice in its station's text, so exactly two spans must cover it; the ASSERTs
// here return only from this helper, not from the calling test.
void expectCallsignSpans(const Channel& channel, const std::wstring& call) {
  int found = 0;
  for (const CallsignSpan& span : channel.spans) {
    ASSERT_GE(span.offset, 0);
    // The span is bounds-checked before substr, so a bad span fails the test instead of making
    // substr throw.
    ASSERT_LE(span.offset + span.length, static_cast<std::int64_t>(channel.text.size()));
    if (channel.text.substr(static_cast<std::size_t>(span.offset),
                            static_cast<std::size_t>(span.length)) == call) {
      ++found;
    }
  }
  EXPECT_EQ(found, 2) << "spans of " << std::string(call.begin(), call.end());
}

}  // namespace

std::vector<std::int16_t> twoStationSignal(int sampleRate, double leadSeconds) {
  MixSetup setup;
  setup.sampleRate = sampleRate;
  setup.layout = SampleLayout::Real;
  setup.tailSeconds = 2.5;
  // The second station starts 0.4 s after the first, so the two overlap in time and are told apart
  // only by their 400 Hz spacing.
  setup.stations = {{.text = "CQ CQ DE Q1AB Q1AB K",
                     .wpm = 28.0,
                     .frequencyHz = firstStationHz,
                     .amplitude = 0.3,
                     .startSeconds = leadSeconds},
                    {.text = "TEST DE Q2CD Q2CD",
                     .wpm = 30.0,
                     .frequencyHz = secondStationHz,
                     .amplitude = 0.2,
                     .startSeconds = leadSeconds + 0.4}};
  setup.noise = Noise{25.0, 0.3};
  setup.seed = 20240601;
  return toPcm16(synthesize(setup).samples);
}

void expectTwoStations(const std::vector<Channel>& channels) {
  EXPECT_TRUE(
      std::is_sorted(channels.begin(), channels.end(),
                     [](const Channel& a, const Channel& b) { return a.frequency < b.frequency; }));
  // Channels without text, such as ones that picked up only noise, are allowed in the list and are
  // left out here.
  std::vector<const Channel*> decoded;
  for (const Channel& channel : channels) {
    if (!channel.text.empty()) decoded.push_back(&channel);
  }
  ASSERT_EQ(decoded.size(), 2u);
  const Channel* first = near(decoded, firstStationHz);
  const Channel* second = near(decoded, secondStationHz);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both pointers point into the same vector, so comparing them compares list positions; with the
  // list sorted, the 700 Hz channel must come first.
  EXPECT_LT(first, second);  // frequency order

  EXPECT_NE(first->text.find(L"CQ CQ DE Q1AB Q1AB K"), std::wstring::npos)
      << std::string(first->text.begin(), first->text.end());
  expectCallsignSpans(*first, L"Q1AB");
  const DecodedCall* q1ab = findCall(*first, L"Q1AB");
  ASSERT_NE(q1ab, nullptr);
  EXPECT_EQ(q1ab->count, 2);
  // Q1AB follows both CQ and DE in its text, while Q2CD follows only DE, which is why the flags
  // differ between the two stations.
  EXPECT_TRUE(q1ab->cq);
  EXPECT_TRUE(q1ab->de);
  EXPECT_NE(first->verifiedCalls.find(L"CQ Q1AB"), std::wstring::npos);

  EXPECT_NE(second->text.find(L"TEST DE Q2CD Q2CD"), std::wstring::npos)
      << std::string(second->text.begin(), second->text.end());
  expectCallsignSpans(*second, L"Q2CD");
  const DecodedCall* q2cd = findCall(*second, L"Q2CD");
  ASSERT_NE(q2cd, nullptr);
  EXPECT_EQ(q2cd->count, 2);
  EXPECT_FALSE(q2cd->cq);
  EXPECT_TRUE(q2cd->de);
}

}  // namespace kestrune
