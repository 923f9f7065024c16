// File paths held as wide strings (settings, the bridge's arguments) and as file-system paths.
#pragma once

#include <filesystem>
#include <string>

namespace kestrune {

// The path whose UTF-8 name is the text; empty when the text is not valid Unicode or holds a NUL.
std::filesystem::path pathFromWide(const std::wstring& text);

// The path's name as wide text; empty when its bytes are not valid UTF-8.
std::wstring wideFromPath(const std::filesystem::path& path);

}  // namespace kestrune
