#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::text_metrics {

// A sent text as the decoder would spell it: letters in upper case; a prosign in angle brackets
// ("<SK>") as its two letters in lower case when it is one of the decoder's two-letter symbols
// (AR AS BK CQ DX KN SK), otherwise as its letters in upper case; a character the decoder has no
// symbol for as "*"; every run of blanks as one blank, none at either end.
std::string normalizeSentText(std::string_view sent);

// Decoded text with every run of blanks collapsed to one blank and none at either end.
std::string collapseBlanks(std::string_view text);

// Least number of single-character insertions, deletions and substitutions that turn one text
// into the other.
std::size_t editDistance(std::string_view from, std::string_view to);

// Character error rate: the edit distance from the normalised sent text to the decoded text with
// its blanks collapsed, over the length of the normalised sent text; 1 when nothing was decoded,
// above 1 when more was inserted than sent. Throws std::invalid_argument for a sent text that
// normalises to nothing.
double characterErrorRate(std::string_view sent, std::string_view decoded);

}  // namespace kestrune::text_metrics
