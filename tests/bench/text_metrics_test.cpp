/*
 * Pins how text_metrics scores decoded text against sent text. normalizeSentText brings the sent
 * text to the decoder's spelling, and collapseBlanks tidies the decoded text. editDistance counts
 * the edits between the two, and characterErrorRate combines all three, dividing by the normalised
 * sent length.
 */
#include "text_metrics/text_metrics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrune {

using namespace kestrune::text_metrics;

// Letters are upper-cased and runs of blanks become one blank with the ends trimmed, while
// ordinary punctuation stays. <SK> and <KN> become lower case, and adjacent <AR><BT> give "arBT".
// <SOS> and <XY> lose only their brackets. Other characters, such as ':', '!' and an unclosed '<',
// become '*', and blank input gives "".
TEST(TextMetrics, SentTextTakesTheDecodersSpelling) {
  const struct {
    const char* sent;
    const char* normalised;
  } cases[] = {
      {"cq de k1abc", "CQ DE K1ABC"},
      {"  CQ   DE\tK1ABC \n", "CQ DE K1ABC"},
      {"5NN 599 = HW? 73/QRP, R.", "5NN 599 = HW? 73/QRP, R."},
      {"TU <SK>", "TU sk"},
      {"<kn> <AR><BT>", "kn arBT"},
      {"<SOS> <XY>", "SOS XY"},
      {"QTH: OHIO!", "QTH* OHIO*"},
      {"open <SK", "OPEN *SK"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSentText(c.sent), c.normalised) << c.sent;
}

// Runs of blanks collapse to one, the ends are trimmed, and case is kept.
TEST(TextMetrics, DecodedTextKeepsOneBlankPerWordSpace) {
  EXPECT_EQ(collapseBlanks("CQ  DE K1ABC  "), "CQ DE K1ABC");
  EXPECT_EQ(collapseBlanks("  tu sk"), "tu sk");
  EXPECT_EQ(collapseBlanks(""), "");
}

TEST(TextMetrics, EditDistanceCountsInsertionsDeletionsAndSubstitutions) {
  const struct {
    const char* from;
    const char* to;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"ABC", "", 3},
      {"", "ABC", 3},
      {"K1ABC", "K1ABC", 0},
      {"K1ABC", "K1ABD", 1},
      {"K1ABC", "K1AC", 1},
      {"K1ABC", "KK1ABC", 1},
      {"CQ DE", "DE CQ", 4},
      {"kitten", "sitting", 3},
  };
  // Each pair is checked in both directions, so the distance must be symmetric. "kitten" to
  // "sitting" takes two substitutions and one insertion, which makes 3.
  for (const auto& c : cases) {
    EXPECT_EQ(editDistance(c.from, c.to), c.distance) << c.from << " -> " << c.to;
    EXPECT_EQ(editDistance(c.to, c.from), c.distance) << c.to << " -> " << c.from;
  }
}

TEST(TextMetrics, CharacterErrorRateIsOverTheNormalisedSentLength) {
  EXPECT_DOUBLE_EQ(characterErrorRate("cq de  k1abc", "CQ DE K1ABC"), 0.0);
  EXPECT_DOUBLE_EQ(characterErrorRate("CQ DE K1ABC", ""), 1.0);
  // "TU <SK>" normalises to "TU sk", which is 5 characters. Decoded "TU SK" differs in two letters
  // because case counts, so the rate is 2/5. "EE" decoded as "EEEEEE" needs 4 insertions over 2
  // characters, which gives 2.0, so the rate can exceed 1. A sent text that normalises to nothing
  // throws invalid_argument.
  EXPECT_DOUBLE_EQ(characterErrorRate("TU <SK>", "TU  sk "), 0.0);
  EXPECT_DOUBLE_EQ(characterErrorRate("TU <SK>", "TU SK"), 2.0 / 5.0);
  EXPECT_DOUBLE_EQ(characterErrorRate("CQ DE K1ABC", "CQ DE K1ABD"), 1.0 / 11.0);
  EXPECT_DOUBLE_EQ(characterErrorRate("EE", "EEEEEE"), 2.0);
  EXPECT_THROW(characterErrorRate(" ", "E"), std::invalid_argument);
}

}  // namespace kestrune
