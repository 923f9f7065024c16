/*
 * Decides what the program treats as a callsign. normalizeCall trims blanks and upper-cases a-z.
 * plausibleCall checks the length and the alphabet, and requires one '/'-separated piece that
 * looks like a call. acceptsCall adds the validation level's rule on sighting counts and list
 * membership. Every byte test is ASCII-only, so a text holding any non-ASCII byte is never
 * plausible.
 */
#include "settings/callsign_rules.h"

#include <algorithm>
#include <string_view>

namespace kestrune {
namespace {

constexpr std::size_t shortestCall = 3;
// A piece that carries the callsign needs this many letters.
constexpr int lettersInCallPiece = 2;
// Sightings in one channel that verify a call without, and together with, a callsign list.
constexpr int sightingsForNormal = 2;
constexpr int sightingsForAggressive = 3;
constexpr int sightingsForParanoid = 2;

bool isTrimmed(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A piece qualifies when it has 3 or more bytes, ends with A-Z, and holds at least two A-Z and a
// digit. "K1ABC" does; "AB1" ends in a digit and "QRP" holds none.
bool callPiece(std::string_view piece) {
  if (piece.size() < shortestCall || !isUpper(piece.back())) return false;
  const auto letters = std::count_if(piece.begin(), piece.end(), isUpper);
  return letters >= lettersInCallPiece && std::any_of(piece.begin(), piece.end(), isDigit);
}

}  // namespace

std::string normalizeCall(std::string call) {
  const auto first = std::find_if_not(call.begin(), call.end(), isTrimmed);
  const auto last = std::find_if_not(call.rbegin(), call.rend(), isTrimmed).base();
  // Empty or all-blank input leaves first at or past last, which gives an empty string.
  if (first >= last) return {};
  std::string result(first, last);
  for (char& c : result) {
    if (isLower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool plausibleCall(const std::string& call) {
  if (call.size() < shortestCall || call.size() > longestCall) return false;
  if (call.front() == '/' || call.back() == '/') return false;
  const bool allowedBytes = std::all_of(
      call.begin(), call.end(), [](char c) { return isUpper(c) || isDigit(c) || c == '/'; });
  if (!allowedBytes) return false;
  std::string_view rest = call;
  // Pieces are tried left to right: in "DL/K1ABC/P", "DL" is too short, and "K1ABC" makes the
  // whole text plausible.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    if (callPiece(rest.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return false;
}

// For example, a call seen twice passes Normal even if unlisted. At Aggressive it needs 3
// sightings unless listed. At Paranoid it must be both listed and seen twice.
bool acceptsCall(ValidationLevel level, const std::string& call, int count,
                 const std::unordered_set<std::string>& known) noexcept {
  if (count <= 0 || !plausibleCall(call)) return false;
  const bool isKnown = known.contains(call);
  switch (level) {
    case ValidationLevel::Minimal:
      return true;
    case ValidationLevel::Normal:
      return count >= sightingsForNormal || isKnown;
    case ValidationLevel::Aggressive:
      return count >= sightingsForAggressive || isKnown;
    case ValidationLevel::Paranoid:
      return count >= sightingsForParanoid && isKnown;
  }
  // Reached only by a ReceiverMode-style cast of a value outside the four enumerators, which is
  // then refused.
  return false;
}

}  // namespace kestrune
