#include "network/spectrum_datagram.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kestrune {
namespace {

const ReceiverBand audioBand{300, 3000, 500};

// A row whose point i holds i / 511, so each value shows which point it came from.
ScopeRow ramp() {
  ScopeRow row{};
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i) / 511.0F;
  return row;
}

// The ramp's 256 levels from the low audio edge up: every second point or so of 512, 0 to 130.
const std::string rampLevels =
    "0,1,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11,12,12,13,13,14,14,15,15,16,16,17,17,18,"
    "18,19,19,20,20,21,21,22,22,23,23,24,24,25,25,26,26,27,27,28,28,29,30,30,31,31,32,32,33,"
    "33,34,34,35,35,36,36,37,37,38,38,39,39,40,40,41,41,42,42,43,43,44,44,45,45,46,46,47,47,"
    "48,48,49,49,50,50,51,51,52,52,53,53,54,54,55,55,56,56,57,57,58,59,59,60,60,61,61,62,62,"
    "63,63,64,64,65,65,66,66,67,67,68,68,69,69,70,70,71,71,72,72,73,73,74,74,75,75,76,76,77,"
    "77,78,78,79,79,80,80,81,81,82,82,83,83,84,84,85,85,86,86,87,88,88,89,89,90,90,91,91,92,"
    "92,93,93,94,94,95,95,96,96,97,97,98,98,99,99,100,100,101,101,102,102,103,103,104,104,105,"
    "105,106,106,107,107,108,108,109,109,110,110,111,111,112,112,113,113,114,114,115,115,116,"
    "117,117,118,118,119,119,120,120,121,121,122,122,123,123,124,124,125,125,126,126,127,127,"
    "128,128,129,129,130";

// The same levels in the opposite order.
std::string reversedLevels(const std::string& levels) {
  std::string reversed;
  std::size_t end = levels.size();
  while (end > 0) {
    const std::size_t comma = levels.rfind(',', end - 1);
    const std::size_t begin = comma == std::string::npos ? 0 : comma + 1;
    if (!reversed.empty()) reversed += ',';
    reversed += levels.substr(begin, end - begin);
    end = comma == std::string::npos ? 0 : comma;
  }
  return reversed;
}

TEST(SpectrumDatagram, EachSidebandRunsFromTheLowRfEdge) {
  struct Case {
    const char* label;
    int direction;
    const char* edges;
    bool reversed;  // the lower sideband puts the high audio edge at the low RF edge
  };
  const Case cases[] = {
      {"upper sideband", +1,
       "<LowScopeFrequency>14000.300</LowScopeFrequency>"
       "<HighScopeFrequency>14003.000</HighScopeFrequency>",
       false},
      {"lower sideband", -1,
       "<LowScopeFrequency>13997.000</LowScopeFrequency>"
       "<HighScopeFrequency>13999.700</HighScopeFrequency>",
       true},
      {"sideband not known", 0,
       "<LowScopeFrequency>13997.000</LowScopeFrequency>"
       "<HighScopeFrequency>13999.700</HighScopeFrequency>",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto document = spectrumDatagram(ramp(), audioBand, 14000000, c.direction, "Kestrune");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(
        *document,
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Spectrum><app>Kestrune</app>"
                    "<Name>Kestrune</Name>") +
            c.edges + "<ScalingFactor>0.5</ScalingFactor><DataCount>256</DataCount><SpectrumData>" +
            (c.reversed ? reversedLevels(rampLevels) : rampLevels) + "</SpectrumData></Spectrum>");
  }
}

TEST(SpectrumDatagram, NothingWhenTheLowEdgeIsNotAboveZero) {
  const ReceiverBand iqBand{-24000, 24000, 5000};
  EXPECT_FALSE(spectrumDatagram(ramp(), iqBand, 3000, +1, "K").has_value());
  EXPECT_FALSE(spectrumDatagram(ramp(), iqBand, 24000, +1, "K").has_value());
  EXPECT_TRUE(spectrumDatagram(ramp(), iqBand, 24001, +1, "K").has_value());
  EXPECT_EQ(spectrumEdges(iqBand, 7000000, -1).lowHz, 6976000);
}

TEST(SpectrumDatagram, LevelsMapToZeroTo130) {
  const struct {
    float point;
    int level;
  } cases[] = {
      {0.5F, 65},
      {1.7F, 130},
      {-0.2F, 0},
      {0.0038F, 0},
      {0.0039F, 1},
      {1.0F, 130},
      {0.0F, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 130},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(spectrumLevel(c.point), c.level) << c.point;
}

TEST(SpectrumDatagram, NameIsBlankedEscapedAndCapped) {
  EXPECT_EQ(spectrumName("A&B<C>\tx\"'"), "A&amp;B&lt;C&gt; x\"'");
  EXPECT_EQ(spectrumName(std::string(70, 'x')), std::string(64, 'x'));
  // 63 ASCII bytes and a two-byte letter: the letter would be cut in half, so it is left out.
  EXPECT_EQ(spectrumName(std::string(63, 'x') + "\xc3\xa9"), std::string(63, 'x'));
  EXPECT_EQ(spectrumName(std::string(62, 'x') + "\xc3\xa9z"), std::string(62, 'x') + "\xc3\xa9");
  // The cap counts source bytes; escaping may make the text longer.
  EXPECT_EQ(spectrumName(std::string(64, '&')).size(), 64U * 5);
}

}  // namespace
}  // namespace kestrune
