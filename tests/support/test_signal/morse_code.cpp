/*
 * Turns text into a timed list of Morse elements. symbolWords splits the text into words of
 * dot-dash patterns, and morseElements expands them into marks separated by element, character and
 * word gaps. Each length is the element's dot units times the dot length for the speed, scaled by
 * a seeded Gaussian jitter, so the same inputs always give the same elements.
 */
#include "test_signal/morse_code.h"

#include "test_signal/gaussian_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace kestrune::test_signal {
namespace {

struct CodeEntry {
  char character;
  const char* pattern;
};

constexpr std::array<CodeEntry, 41> codeTable{{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},   {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},    {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},    {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},   {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},  {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"}, {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."}, {'8', "---.."},
    {'9', "----."},  {',', "--..--"}, {'.', ".-.-.-"}, {'/', "-..-."}, {'=', "-...-"},
    {'?', "..--.."},
}};

// Element lengths in dots.
constexpr double dotUnits = 1.0;
constexpr double dashUnits = 3.0;
constexpr double elementGapUnits = 1.0;
constexpr double characterGapUnits = 3.0;
constexpr double wordGapUnits = 7.0;
// Floor for a jittered length factor: with jitter 0.2, a draw of -6 would give -0.2, which becomes
// 0.1, so no element has zero or negative length.
constexpr double shortestFraction = 0.1;

double nominalUnits(ElementKind kind) {
  switch (kind) {
    case ElementKind::Dot:
      return dotUnits;
    case ElementKind::Dash:
      return dashUnits;
    case ElementKind::ElementGap:
      return elementGapUnits;
    case ElementKind::CharacterGap:
      return characterGapUnits;
    case ElementKind::WordGap:
      return wordGapUnits;
  }
  return dotUnits;
}

// Splits a text into words of symbols; a symbol is one character's pattern or a prosign's
// patterns joined.
std::vector<std::vector<std::string>> symbolWords(std::string_view text) {
  std::vector<std::vector<std::string>> words;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A space only ends a word; leading spaces or runs of spaces create no empty word, since a
    // word is opened at its first non-space character.
    if (c == ' ') {
      inWord = false;
      continue;
    }
    if (!inWord) {
      words.emplace_back();
      inWord = true;
    }
    // A prosign such as <SK> becomes one symbol, the patterns of S and K joined with no gap; its
    // characters go through morsePattern, which throws on an unknown one.
    if (c == '<') {
      const std::size_t close = text.find('>', i);
      if (close == std::string_view::npos || close == i + 1)
        throw std::invalid_argument("Unterminated or empty prosign in Morse text.");
      std::string joined;
      for (std::size_t k = i + 1; k < close; ++k) joined += morsePattern(text[k]);
      words.back().push_back(joined);
      i = close;
    } else {
      words.back().push_back(morsePattern(c));
    }
  }
  return words;
}

}  // namespace

bool isMark(ElementKind kind) { return kind == ElementKind::Dot || kind == ElementKind::Dash; }

double dotSeconds(double wpm) {
  // The negated test also rejects NaN. At 20 wpm a dot lasts 1.2 / 20 = 0.06 s.
  if (!(wpm > 0.0)) throw std::invalid_argument("Morse speed must be positive.");
  return 1.2 / wpm;
}

std::string morsePattern(char character) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  const auto* entry = std::find_if(codeTable.begin(), codeTable.end(),
                                   [upper](const CodeEntry& e) { return e.character == upper; });
  if (entry == codeTable.end())
    throw std::invalid_argument(std::string("No Morse code for character '") + character + "'.");
  return entry->pattern;
}

std::vector<Element> morseElements(std::string_view text, const KeyingTiming& timing) {
  const double dot = dotSeconds(timing.wpm);
  GaussianSource jitter(timing.seed);
  std::vector<Element> elements;
  auto add = [&](ElementKind kind) {
    // Every element, gap or mark, takes one draw in order, so the sequence of elements fixes which
    // jitter value each length gets.
    const double factor = std::max(shortestFraction, 1.0 + timing.jitter * jitter.next());
    elements.push_back({kind, nominalUnits(kind) * dot * factor});
  };
  const auto words = symbolWords(text);
  // Gaps go only between items: a word gap before every word but the first, a character gap
  // between symbols and an element gap between marks. Without jitter at 20 wpm, A gives a 0.06 s
  // dot, a 0.06 s gap and a 0.18 s dash.
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w > 0) add(ElementKind::WordGap);
    for (std::size_t s = 0; s < words[w].size(); ++s) {
      if (s > 0) add(ElementKind::CharacterGap);
      const std::string& pattern = words[w][s];
      for (std::size_t e = 0; e < pattern.size(); ++e) {
        if (e > 0) add(ElementKind::ElementGap);
        add(pattern[e] == '.' ? ElementKind::Dot : ElementKind::Dash);
      }
    }
  }
  return elements;
}

}  // namespace kestrune::test_signal
