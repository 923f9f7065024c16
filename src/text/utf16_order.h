// The order of texts by their UTF-16 code units: how an ordinal comparison sorts them on a
// system whose wide strings are UTF-16, so lists come out in the order operators know.
#pragma once

#include <string_view>

namespace kestrune {

// True when `a` sorts before `b` by UTF-16 code units. A character beyond the basic plane counts
// as its surrogate pair, so it sorts below U+E000; a value beyond U+10FFFF counts as U+FFFD; a
// lone surrogate counts as itself.
bool utf16Less(std::wstring_view a, std::wstring_view b);

}  // namespace kestrune
