#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/catalogue_text.h"
#include "text/shown_error.h"

namespace kestrune {
namespace {

using kestrune::CatalogueKey;
using kestrune::CatalogueText;
using kestrune::fillPlaceholders;
using kestrune::ShownError;
using kestrune::VerbatimText;

// A translation may reorder the values or repeat them; what it gets wrong is shown as written,
// never read past the values.
TEST(FillPlaceholders, PutsEachValueWhereTheFormatSays) {
  const std::vector<std::string> values{"A", "B", "C"};
  const struct {
    const char* format;
    const char* filled;
  } cases[]{
      {"%1$s then %2$s", "A then B"},
      {"%2$s before %1$s", "B before A"},
      {"%3$s%3$s%1$s", "CCA"},
      {"%s, %s, %s", "A, B, C"},
      {"100%% of %1$s", "100% of A"},
      {"no placeholders", "no placeholders"},
      {"", ""},
      // Faults in a format: a position with no value, position zero, another conversion, a
      // '%' at the end, a fourth value in order.
      {"%4$s and %0$s", "%4$s and %0$s"},
      {"%d and %1$d", "%d and %1$d"},
      {"trailing %", "trailing %"},
      {"%s %s %s %s", "A B C %s"},
      {"%99999999999999999999$s", "%99999999999999999999$s"},
  };
  for (const auto& c : cases) EXPECT_EQ(fillPlaceholders(c.format, values), c.filled) << c.format;
  // Values are not formats themselves.
  EXPECT_EQ(fillPlaceholders("%1$s", {"%2$s"}), "%2$s");
}

// what() is the English text logs, tests and peers have always read.
TEST(ShownError, WhatIsTheEnglishText) {
  const struct {
    const char* label;
    std::vector<CatalogueText> lines;
    const char* what;
  } cases[]{
      {"plain key", {{"The TCI command queue is full.", {}}}, "The TCI command queue is full."},
      {"number",
       {{"Could not load SDRRepeater.dll (Windows error %1$s).",
         {std::numeric_limits<std::int64_t>::min()}}},
       "Could not load SDRRepeater.dll (Windows error -9223372036854775808)."},
      {"nested key, number and library text",
       {{"%1$s (PulseAudio error %2$s: %3$s).",
         {CatalogueKey{"Could not read desktop audio"}, std::int64_t{6},
          VerbatimText{"Connection refused"}}}},
       "Could not read desktop audio (PulseAudio error 6: Connection refused)."},
      {"bytes kept as they are", {{"%1$s!", {VerbatimText{"caf\xE9"}}}}, "caf\xE9!"},
      {"two lines",
       {{"TCI could not connect at %1$s (error %2$s).",
         {VerbatimText{"[::1]:40001"}, std::int64_t{111}}},
        {"The connection was refused.", {}}},
       "TCI could not connect at [::1]:40001 (error 111).\nThe connection was refused."},
  };
  for (const auto& c : cases) {
    const ShownError error(c.lines);
    EXPECT_STREQ(error.what(), c.what) << c.label;
    EXPECT_EQ(error.lines().size(), c.lines.size()) << c.label;
  }
  // Caught as the standard error every caller already catches.
  EXPECT_THROW(throw ShownError("x"), std::runtime_error);
}

}  // namespace
}  // namespace kestrune
