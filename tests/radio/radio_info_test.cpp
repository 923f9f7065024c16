/*
 * Checks radioInfoFrequency, which reads a radio-info XML datagram for a configured radio number
 * and gives an optional frequency in hertz. The Freq field counts tens of hertz, so 1402500
 * becomes 14025000. A datagram accepted with IsConnected equal to False, in any letter case and
 * with spaces, yields 0 whatever Freq holds. Any rejected datagram yields nullopt, as does any
 * value outside 1 to 10000000000 tens. radioInfo builds each case from a valid default datagram
 * with CR LF line ends, so each case changes only what its label names.
 */
#include "radio/radio_info.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// The defaults form a datagram that radio 1 accepts; each case overrides one or two fields with
// designated initializers.
struct Fields {
  std::string app = "N1MM";
  std::string radioNr = "1";
  std::string freq = "1402500";
  std::string isConnected = "True";
};

// A radio-info datagram as N1MM Logger+ lays it out.
std::string radioInfo(const Fields& fields, const std::string& root = "RadioInfo") {
  // Freq and TXFreq both take fields.freq, and `root` names both the opening and the closing tag,
  // so a case cannot make either pair differ.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + root + ">\r\n  <app>" + fields.app +
         "</app>\r\n  <StationName>SHACK</StationName>\r\n  <RadioNr>" + fields.radioNr +
         "</RadioNr>\r\n  <Freq>" + fields.freq + "</Freq>\r\n  <TXFreq>" + fields.freq +
         "</TXFreq>\r\n  <Mode>CW</Mode>\r\n  <IsConnected>" + fields.isConnected +
         "</IsConnected>\r\n</" + root + ">";
}

// `hertz` is nullopt when the datagram is refused; 0 means accepted and disconnected.
struct Case {
  std::string datagram;
  std::optional<RadioHz> hertz;
  const char* label;
};

TEST(RadioInfo, TakesFreqInTensOfHertzForTheConfiguredRadio) {
  // The bounds trace as follows: "1" gives 10 Hz, "10000000000" gives 100000000000 Hz, and
  // "10000000001" is refused. The "cut short" case keeps only the first 120 characters, which
  // leaves elements unclosed.
  const Case cases[] = {
      {radioInfo({}), 14025000, "plain"},
      {radioInfo({.freq = "\r\n  1402500\r\n  "}), 14025000, "number between line ends"},
      {radioInfo({.radioNr = " 1 "}), 14025000, "radio number with spaces"},
      {radioInfo({.freq = "1"}), 10, "lowest"},
      {radioInfo({.freq = "10000000000"}), 100000000000, "highest"},
      {radioInfo({.freq = "<![CDATA[1402500]]>"}), 14025000, "character data"},
      {radioInfo({.isConnected = ""}), 14025000, "connection flag empty"},
      {radioInfo({.isConnected = "no"}), 14025000, "connection flag not False"},
      {radioInfo({.isConnected = "False"}), 0, "disconnected"},
      {radioInfo({.freq = "junk", .isConnected = " fAlSe "}), 0, "disconnected in any case"},
      {radioInfo({.radioNr = "2"}), std::nullopt, "other radio"},
      {radioInfo({.radioNr = "01"}), std::nullopt, "leading zero"},
      {radioInfo({.radioNr = ""}), std::nullopt, "no radio number"},
      {radioInfo({.app = "n1mm"}), std::nullopt, "app in other case"},
      {radioInfo({.app = "DXLog"}), std::nullopt, "other app"},
      {radioInfo({}, "radioinfo"), std::nullopt, "root in other case"},
      {radioInfo({}, "SpotInfo"), std::nullopt, "other root"},
      {radioInfo({.freq = "0"}), std::nullopt, "zero"},
      {radioInfo({.freq = "-5"}), std::nullopt, "negative"},
      {radioInfo({.freq = "14025.5"}), std::nullopt, "fraction"},
      {radioInfo({.freq = "+1402500"}), std::nullopt, "plus sign"},
      {radioInfo({.freq = "10000000001"}), std::nullopt, "above the highest"},
      {radioInfo({.freq = "99999999999999999999"}), std::nullopt, "beyond 64 bits"},
      {radioInfo({.freq = "1402 500"}), std::nullopt, "inner space"},
      {radioInfo({.freq = ""}), std::nullopt, "empty"},
      {radioInfo({.freq = "-"}), std::nullopt, "sign alone"},
      {radioInfo({.freq = "\xd9\xa1\xd9\xa4"}), std::nullopt, "non-ASCII digits"},
      {radioInfo({}).substr(0, 120), std::nullopt, "cut short"},
      {"RadioInfo 1402500", std::nullopt, "not XML"},
      {"", std::nullopt, "empty datagram"},
  };
  for (const Case& c : cases) {
    // Every case is read for radio 1.
    EXPECT_EQ(radioInfoFrequency(c.datagram, 1), c.hertz) << c.label;
  }
  // The datagram that radio 1 refused as "other radio" is accepted for radio 2, so that refusal
  // comes from the mismatch and not from the value.
  EXPECT_EQ(radioInfoFrequency(radioInfo({.radioNr = "2"}), 2), 14025000);
}

// With two Freq children the first one counts. A Freq nested one level deeper is not a direct
// child of the root, so the datagram has no frequency and is refused.
TEST(RadioInfo, OnlyTheRootsFirstDirectChildCounts) {
  const std::string twice =
      "<RadioInfo><app>N1MM</app><RadioNr>1</RadioNr><Freq>1402500</Freq><Freq>703000</Freq>"
      "</RadioInfo>";
  EXPECT_EQ(radioInfoFrequency(twice, 1), 14025000);
  const std::string nested =
      "<RadioInfo><app>N1MM</app><RadioNr>1</RadioNr><Radio><Freq>1402500</Freq></Radio>"
      "</RadioInfo>";
  EXPECT_EQ(radioInfoFrequency(nested, 1), std::nullopt);
}

TEST(RadioInfo, DeclarationsAndNulBytesNeverReachTheParser) {
  const std::string good = radioInfo({});
  // `body` starts at the root element, dropping the XML declaration and its CR LF.
  const std::string body = good.substr(good.find("<RadioInfo>"));
  const std::string declared = "<?xml version=\"1.0\"?><!DOCTYPE RadioInfo>" + body;
  // The offset taken from `good` still fits, because the text before the root is the same whatever
  // Freq holds.
  const std::string entity = "<!DOCTYPE RadioInfo [<!ENTITY f \"1402500\">]>" +
                             radioInfo({.freq = "&f;"}).substr(good.find("<RadioInfo>"));
  // `declared` differs from the accepted datagram by its DOCTYPE, so a DOCTYPE alone is enough for
  // refusal.
  EXPECT_EQ(radioInfoFrequency(declared, 1), std::nullopt);
  EXPECT_EQ(radioInfoFrequency(entity, 1), std::nullopt);
  std::string withNul = good;
  withNul.insert(withNul.find("<Mode>"), 1, '\0');
  EXPECT_EQ(radioInfoFrequency(withNul, 1), std::nullopt);
  // NUL bytes after the document are accepted, while one before it or inside it causes refusal.
  EXPECT_EQ(radioInfoFrequency(good + std::string(3, '\0'), 1), 14025000);
  EXPECT_EQ(radioInfoFrequency(std::string("\0", 1) + good, 1), std::nullopt);
}

}  // namespace
}  // namespace kestrune
