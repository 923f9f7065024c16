// Replacing a file in one step: readers see the old file or the whole new one, never a part.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

// Writes `bytes` to a new file beside `target`, syncs it to disk and renames it over `target`.
// False when any step fails; then `target` is untouched and no new file is left behind.
bool replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kestrune
