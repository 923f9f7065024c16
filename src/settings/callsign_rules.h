// What counts as a callsign everywhere in the program. Pure byte functions on UTF-8 text whose
// meaningful characters are ASCII; safe on any thread.
#pragma once

#include <string>
#include <unordered_set>

#include "settings/app_settings.h"

namespace kestrune {

// The longest plausible callsign, in bytes.
inline constexpr std::size_t longestCall = 19;

// Drops TAB, LF, CR and space at both ends and capitalises a-z; every other byte is kept.
std::string normalizeCall(std::string call);

// True when a normalised text can be an amateur callsign: 3..19 bytes of A-Z, 0-9 and '/', no
// '/' at either end, and some '/'-separated piece of 3 or more bytes holding a digit and at
// least two letters and ending with a letter.
bool plausibleCall(const std::string& call);

// Whether a call seen `count` times in one channel counts as verified at `level`, given the
// callsigns of the callsign lists. `call` must already be normalised. Never throws.
bool acceptsCall(ValidationLevel level, const std::string& call, int count,
                 const std::unordered_set<std::string>& known) noexcept;

}  // namespace kestrune
