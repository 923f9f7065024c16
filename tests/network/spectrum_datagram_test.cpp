#include "network/spectrum_datagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const ReceiverBand audioBand{300, 3000, 500};

// A row whose point i holds i / 511, so each value shows which point it came from.
SpectrumRow ramp() {
  SpectrumRow row{};
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i) / 511.0F;
  return row;
}

std::string values(const std::string& document) {
  const std::string open = "<SpectrumData>";
  const auto begin = document.find(open) + open.size();
  return document.substr(begin, document.find("</SpectrumData>") - begin);
}

std::string expectedRampValues(bool reversed) {
  std::string text;
  for (int k = 0; k < 256; ++k) {
    const int point = reversed ? (255 - k) * 511 / 255 : k * 511 / 255;
    if (k > 0) text += ',';
    text += std::to_string(std::lround(static_cast<float>(point) / 511.0F * 130.0F));
  }
  return text;
}

TEST(SpectrumDatagram, UpperSidebandDocumentIsExact) {
  const auto document = spectrumDatagram(ramp(), audioBand, 14000000, +1, "Kestrune");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(*document,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Spectrum><app>Kestrune</app>"
            "<Name>Kestrune</Name><LowScopeFrequency>14000.300</LowScopeFrequency>"
            "<HighScopeFrequency>14003.000</HighScopeFrequency><ScalingFactor>0.5</ScalingFactor>"
            "<DataCount>256</DataCount><SpectrumData>" +
                expectedRampValues(false) + "</SpectrumData></Spectrum>");
  EXPECT_TRUE(values(*document).starts_with("0,1,1,"));
  EXPECT_TRUE(values(*document).ends_with(",130"));
}

TEST(SpectrumDatagram, LowerSidebandRunsFromTheLowRfEdge) {
  for (const int direction : {-1, 0}) {
    const auto document = spectrumDatagram(ramp(), audioBand, 14000000, direction, "Kestrune");
    ASSERT_TRUE(document.has_value());
    EXPECT_NE(document->find("<LowScopeFrequency>13997.000</LowScopeFrequency>"
                             "<HighScopeFrequency>13999.700</HighScopeFrequency>"),
              std::string::npos);
    EXPECT_EQ(values(*document), expectedRampValues(true));
    EXPECT_TRUE(values(*document).starts_with("130,"));
    EXPECT_TRUE(values(*document).ends_with(",0"));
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
