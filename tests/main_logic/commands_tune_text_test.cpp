/*
 * Checks tuneFrequency, which parses a typed entry into whole hertz or throws std::runtime_error
 * with a fixed refusal sentence, and tuneEntryText, which pre-fills the entry from the dial. The
 * case table runs twice, once as is and once under a German number locale, so parsing must not
 * depend on the locale's separators.
 */
#include "main_logic/commands_tune_text.h"

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "german_numbers.h"

namespace kestrune {
namespace {

// Compared word for word against what() of every refused entry.
const std::string refusal = "Enter a positive frequency in hertz, up to 100 GHz.";

struct Case {
  const char* entry;
  std::optional<RadioHz> hertz;  // nullopt: refused
};

// The bounds are 1 and 100'000'000'000: 0 and one hertz more are refused. Values at and beyond the
// signed 64-bit maximum are refused the same way rather than wrapping. A single leading '+',
// surrounding blanks and leading zeros are accepted.
const Case cases[]{
    {"14025000", 14'025'000},
    {"1", 1},
    {"100000000000", 100'000'000'000},
    {"+7030000", 7'030'000},
    {"  3560000\t", 3'560'000},
    {"007000000", 7'000'000},
    {"0", std::nullopt},
    {"-5", std::nullopt},
    {"+-5", std::nullopt},
    {"+", std::nullopt},
    {"100000000001", std::nullopt},
    {"9223372036854775807", std::nullopt},
    {"9223372036854775808", std::nullopt},
    {"99999999999999999999999999", std::nullopt},
    {"-9223372036854775808", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"14 MHz", std::nullopt},
    {"14025000Hz", std::nullopt},
    {"14.025", std::nullopt},
    {"14,025", std::nullopt},
    {"14 025 000", std::nullopt},
    {"0x1000", std::nullopt},
    {"1e6", std::nullopt},
    {"abc", std::nullopt},
    {"\xEF\xBC\x91\xEF\xBC\x94", std::nullopt},  // full-width digits
};

void checkAll() {
  for (const auto& c : cases) {
    const wxString entry = wxString::FromUTF8(c.entry);
    if (c.hertz) {
      EXPECT_EQ(tuneFrequency(entry), *c.hertz) << c.entry;
    } else {
      try {
        tuneFrequency(entry);
        ADD_FAILURE() << "accepted: " << c.entry;
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), refusal) << c.entry;
      }
    }
  }
}

TEST(TuneText, EntryParsedAsWholeHertzInRange) { checkAll(); }

TEST(TuneText, SameUnderAGermanLocale) {
  const GermanNumbers german;
  ASSERT_TRUE(german.active());
  checkAll();
  EXPECT_EQ(tuneEntryText(14'025'000), "14025000");
}

TEST(TuneText, EntryStartsWithTheDialInWholeHertz) {
  // A dial of 0 leaves the entry empty rather than showing "0".
  EXPECT_EQ(tuneEntryText(0), "");
  EXPECT_EQ(tuneEntryText(14'025'000), "14025000");
  EXPECT_EQ(tuneEntryText(100'000'000'000), "100000000000");
  // What the entry starts with reads back unchanged.
  EXPECT_EQ(tuneFrequency(tuneEntryText(7'000'123)), 7'000'123);
}

}  // namespace
}  // namespace kestrune
