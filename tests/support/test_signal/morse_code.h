#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::test_signal {

enum class ElementKind { Dot, Dash, ElementGap, CharacterGap, WordGap };

bool isMark(ElementKind kind);

// One keyed element: a mark (key down) or a gap (key up) and how long it lasts.
struct Element {
  ElementKind kind;
  double seconds;
};

struct KeyingTiming {
  double wpm = 20.0;  // PARIS timing: a dot lasts 1.2 / wpm seconds
  double jitter =
      0.0;  // standard deviation of each element's length, relative to its nominal length
  std::uint64_t seed = 1;  // for the jitter
};

// PARIS timing: the length of one dot in seconds at a speed in words per minute.
double dotSeconds(double wpm);

// Dots and dashes of one character (".-" for A); throws std::invalid_argument for a character
// without a code. Letters, digits and , . / = ? are known.
std::string morsePattern(char character);

// The elements that key a text: marks separated by element gaps, character gaps between
// characters and one word gap for each run of blanks. A prosign is written in angle brackets
// ("<SK>") and keyed as its letters without character gaps. The list starts and ends with a mark.
// Each element's length is its nominal length times (1 + jitter x a standard normal value), never
// below a tenth of the nominal length.
std::vector<Element> morseElements(std::string_view text, const KeyingTiming& timing);

}  // namespace kestrune::test_signal
