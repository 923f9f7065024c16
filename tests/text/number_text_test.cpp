/*
 * Tests the integer and kilohertz text helpers and blank trimming. integerText and both of its
 * readers must agree at the 64-bit edges. The readers must refuse anything but a whole decimal
 * text, and only the entered form takes a plus sign. kilohertzText must round to the given
 * decimals and write a full stop even under a comma-decimal locale. trimmed must strip only the
 * listed blanks, from both ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text/blank_trim.h"
#include "text/integer_text.h"
#include "text/kilohertz_text.h"

namespace kestrune {
namespace {

using kestrune::integerText;
using kestrune::kilohertzText;
using kestrune::parseEnteredInteger;
using kestrune::parseWrittenInteger;

// Both readers must accept every text that integerText writes, including the most negative and
// most positive int64 values.
TEST(IntegerText, WritesAndReadsBackEveryEdge) {
  for (const std::int64_t value :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65535},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(parseEnteredInteger(integerText(value)), value);
    EXPECT_EQ(parseWrittenInteger(integerText(value)), value);
  }
  EXPECT_EQ(integerText(-12), "-12");
}

// An entered number may carry a plus sign; a written one is exactly what integerText gives.
TEST(IntegerText, ReadsOnlyWholeDecimalTexts) {
  // The entered and written readers differ only on a leading '+'. A value one past either int64
  // limit is refused rather than wrapped.
  const struct {
    const char* text;
    std::optional<std::int64_t> entered;
    std::optional<std::int64_t> written;
  } cases[] = {
      {"700", 700, 700},
      {"+700", 700, std::nullopt},
      {"-700", -700, -700},
      {"0007", 7, 7},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"-+1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"\xd9\xa3", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseEnteredInteger(c.text), c.entered) << c.text;
    EXPECT_EQ(parseWrittenInteger(c.text), c.written) << c.text;
  }
}

// Written the same way under a locale whose decimal mark is a comma.
TEST(KilohertzText, HasTheGivenDecimalsAndAFullStop) {
  const char* previous = std::setlocale(LC_ALL, "de_DE.UTF-8");
  const std::string saved = previous ? previous : "C";
  EXPECT_EQ(kilohertzText(7025700, 1), "7025.7");
  // 7025750 Hz is 7025.75 kHz, which rounds up to 7025.8 at one decimal.
  EXPECT_EQ(kilohertzText(7025750, 1), "7025.8");
  // -1500 Hz with three decimals keeps its sign and writes the trailing zeros: -1.500.
  EXPECT_EQ(kilohertzText(-1500, 3), "-1.500");
  EXPECT_EQ(kilohertzText(100'000'000'000, 3), "100000000.000");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(BlankTrim, TrimsOnlyTheGivenBlanksAtEitherEnd) {
  using kestrune::lineBlanks;
  using kestrune::trimmed;
  EXPECT_EQ(trimmed<char>(" \t7025.7\r\n", lineBlanks), "7025.7");
  EXPECT_EQ(trimmed<char>("a b", lineBlanks), "a b");
  EXPECT_EQ(trimmed<char>(" \r\n\t", lineBlanks), "");
  // '\v' is not among lineBlanks, so it stays at both ends.
  EXPECT_EQ(trimmed<char>("\v1\v", lineBlanks), "\v1\v");
  // The wide form trims with its own blank set in the same way.
  EXPECT_EQ(trimmed<wchar_t>(L"  K1ABC ", kestrune::wideLineBlanks), L"K1ABC");
}

}  // namespace
}  // namespace kestrune
