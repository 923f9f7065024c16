/*
 * Pins down three rules on callsign text: normalizeCall trims and capitalises, plausibleCall
 * judges the shape of already normalised text, and acceptsCall combines plausibility, a decode
 * count, a known-call set and a ValidationLevel. Each is driven by a labelled case table.
 */
#include "settings/callsign_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kestrune {
namespace {

struct NormalizeCase {
  std::string input;
  std::string expected;
  const char* label;
};

TEST(CallsignRules, NormalizeTrimsFourWhitespaceBytesAndCapitalisesAscii) {
  // Only space, TAB, CR and LF are trimmed, from both ends; vertical tab, form feed and NUL stay,
  // and only a to z change, so non-ASCII bytes and the ASCII neighbours of both letter ranges pass
  // through.
  const NormalizeCase cases[] = {
      {" \tdl1abc\r\n", "DL1ABC", "space, TAB, CR, LF trimmed"},
      {"\vk1a", "\vK1A", "vertical tab kept"},
      {"k1a\f", "K1A\f", "form feed kept"},
      {"   ", "", "only spaces"},
      {"", "", "empty"},
      {"\r\n\t ", "", "only trimmed bytes"},
      {"k1 a", "K1 A", "inner space kept"},
      {"w1aw/p", "W1AW/P", "slash and digits kept"},
      {"\xc3\xa9k1a", "\xc3\xa9K1A", "UTF-8 bytes untouched"},
      {"\xc3\xb1", "\xc3\xb1", "lower-case n tilde stays lower case"},
      {std::string("k1\0a", 4), std::string("K1\0A", 4), "NUL kept"},
      {"@[`{", "@[`{", "neighbours of the letter ranges untouched"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeCall(c.input), c.expected) << c.label;
  }
}

struct PlausibleCase {
  std::string call;
  bool expected;
  const char* label;
};

TEST(CallsignRules, PlausibleCallJudgesShapeOfNormalisedText) {
  // By these rows a call is 3 to 19 bytes of capitals, digits and slashes, with no slash at either
  // end; empty pieces between slashes are skipped, and at least one piece must hold a digit and
  // two letters and end in a letter, which K1A does and 11A, E51 and P/K1 do not.
  const PlausibleCase cases[] = {
      {"K1A", true, "shortest usual call"},
      {"DL1ABC", true, "ordinary call"},
      {"W1AW/P", true, "portable suffix"},
      {"DL/K1ABC", true, "prefix piece"},
      {"K1A//P", true, "empty piece ignored"},
      {"A1B", true, "three bytes"},
      {"1AB", true, "digit first"},
      {"DL1ABCDEFGHIJKLMNOP", true, "19 bytes"},
      {"DL1ABCDEFGHIJKLMNOPQ", false, "20 bytes"},
      {"K1", false, "too short"},
      {"", false, "empty"},
      {"ABC", false, "no digit"},
      {"E51", false, "ends with a digit"},
      {"11A", false, "one letter only"},
      {"/K1A", false, "leading slash"},
      {"K1A/", false, "trailing slash"},
      {"dl1abc", false, "lower case"},
      {"Dl1ABC", false, "one lower-case letter"},
      {"K1A ", false, "space"},
      {"K1A\xc3\x89", false, "non-ASCII bytes"},
      {"P/K1", false, "no piece qualifies"},
      {"123/ABC", false, "digits and letters in different pieces"},
      {"K1-A", false, "hyphen"},
      {std::string("K1A\0", 4), false, "NUL byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plausibleCall(c.call), c.expected) << c.label << " '" << c.call << "'";
  }
}

// Expected acceptance per level, indexed Minimal, Normal, Aggressive, Paranoid, then an
// out-of-range level value of 4.
struct AcceptCase {
  // How often the call was decoded; zero and negative counts are refused at every level.
  int count;
  bool known;
  std::array<bool, 5> byLevel;
};

TEST(CallsignRules, AcceptsCallMatrixOverCountKnownAndLevel) {
  constexpr bool T = true;
  constexpr bool F = false;
  // Reading the rows: Minimal accepts one decode; Normal needs two, or one if known; Aggressive
  // needs three, or one if known; Paranoid needs a known call and two decodes; level 4 refuses
  // all, and 1000 behaves like 3.
  const AcceptCase cases[] = {
      {-1, false, {F, F, F, F, F}}, {-1, true, {F, F, F, F, F}},    {0, false, {F, F, F, F, F}},
      {0, true, {F, F, F, F, F}},   {1, false, {T, F, F, F, F}},    {1, true, {T, T, T, F, F}},
      {2, false, {T, T, F, F, F}},  {2, true, {T, T, T, T, F}},     {3, false, {T, T, T, F, F}},
      {3, true, {T, T, T, T, F}},   {1000, false, {T, T, T, F, F}}, {1000, true, {T, T, T, T, F}},
  };
  const std::string call = "DL1ABC";
  for (const auto& c : cases) {
    const std::unordered_set<std::string> known = c.known
                                                      ? std::unordered_set<std::string>{"K1A", call}
                                                      : std::unordered_set<std::string>{"K1A"};
    for (int level = 0; level < 5; ++level) {
      EXPECT_EQ(acceptsCall(static_cast<ValidationLevel>(level), call, c.count, known),
                c.byLevel[level])
          << "count " << c.count << (c.known ? " known" : " unknown") << " level " << level;
    }
  }
}

TEST(CallsignRules, AcceptsCallRefusesImplausibleCallsEvenWhenListed) {
  // Each entry is listed and decoded ten times yet fails plausibility: lower case, no digit, or a
  // trailing space.
  const std::unordered_set<std::string> known{"dl1abc", "ABC", "DL1ABC "};
  for (const std::string& call : known) {
    for (int level = 0; level < 4; ++level) {
      EXPECT_FALSE(acceptsCall(static_cast<ValidationLevel>(level), call, 10, known)) << call;
    }
  }
}

TEST(CallsignRules, AcceptsCallComparesKnownCallsByteForByte) {
  const std::unordered_set<std::string> known{"DL1ABC/P"};
  // A known DL1ABC/P does not make DL1ABC known, and Normal with one decode and an empty set
  // refuses.
  EXPECT_FALSE(acceptsCall(ValidationLevel::Paranoid, "DL1ABC", 5, known));
  EXPECT_TRUE(acceptsCall(ValidationLevel::Paranoid, "DL1ABC/P", 5, known));
  EXPECT_FALSE(acceptsCall(ValidationLevel::Normal, "DL1ABC", 1, {}));
}

}  // namespace
}  // namespace kestrune
