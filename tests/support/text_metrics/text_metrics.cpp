/*
 * Scores decoded Morse text against what was sent. The sent text is rewritten into the decoder's
 * spelling (upper-case letters, lower-case two-letter prosigns, "*" for characters without a
 * code), and the decoded text only has its blanks collapsed. Both go through SpacedText, so each
 * holds single blanks between words and none at either end. The character error rate is the
 * Levenshtein distance between the two divided by the reference length.
 */
#include "text_metrics/text_metrics.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrune::text_metrics {
namespace {

constexpr char unknownSymbol = '*';
constexpr std::string_view signs = ",./=?";
constexpr std::array<std::string_view, 7> twoLetterSymbols = {"AR", "AS", "BK", "CQ",
                                                              "DX", "KN", "SK"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 'q' becomes 'Q', '!' becomes '*'.
char decoderSymbol(char c) {
  const char upper = toUpper(c);
  const bool known = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') ||
                     signs.find(upper) != std::string_view::npos;
  return known ? upper : unknownSymbol;
}

// Each letter is mapped first, so "<sk>" becomes "SK", matches the list and is returned as "sk";
// "<BT>" stays "BT".
std::string prosignSpelling(std::string_view letters) {
  std::string upper;
  for (char c : letters) upper += decoderSymbol(c);
  if (std::find(twoLetterSymbols.begin(), twoLetterSymbols.end(), upper) == twoLetterSymbols.end())
    return upper;
  std::string lower;
  for (char c : upper) lower += toLower(c);
  return lower;
}

// Appends a blank for a pending word space once the next word begins.
class SpacedText {
 public:
  // A blank before any text is dropped because the text is still empty, and a trailing blank is
  // never written because only append emits it.
  void blank() { pendingBlank_ = !text_.empty(); }
  void append(std::string_view word) {
    // An empty word leaves the pending blank in place, so an empty prosign "<>" adds nothing.
    if (word.empty()) return;
    if (pendingBlank_) text_ += ' ';
    pendingBlank_ = false;
    text_ += word;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool pendingBlank_ = false;
};

}  // namespace

std::string normalizeSentText(std::string_view sent) {
  SpacedText out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const char c = sent[i];
    if (isBlank(c)) {
      out.blank();
      continue;
    }
    // A '<' with no later '>' falls through and is scored as an ordinary character, '*'.
    const std::size_t close = c == '<' ? sent.find('>', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos) {
      out.append(prosignSpelling(sent.substr(i + 1, close - i - 1)));
      i = close;
      continue;
    }
    out.append(std::string(1, decoderSymbol(c)));
  }
  return out.take();
}

std::string collapseBlanks(std::string_view text) {
  SpacedText out;
  for (char c : text) {
    if (isBlank(c))
      out.blank();
    else
      out.append(std::string_view(&c, 1));
  }
  return out.take();
}

// Keeps one row of the dynamic-programming table: `diagonal` holds the previous row's value at j -
// 1 before it is overwritten. "CQ" to "CO" gives 1.
std::size_t editDistance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitution = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[to.size()];
}

double characterErrorRate(std::string_view sent, std::string_view decoded) {
  const std::string reference = normalizeSentText(sent);
  if (reference.empty())
    throw std::invalid_argument("The sent text has no characters to compare with.");
  // An empty decoded text gives distance = reference length, so the rate is exactly 1.
  return static_cast<double>(editDistance(reference, collapseBlanks(decoded))) /
         static_cast<double>(reference.size());
}

}  // namespace kestrune::text_metrics
