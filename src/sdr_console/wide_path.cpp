/*
 * Converts between wide text and file-system paths through UTF-8, giving an empty result whenever
 * a conversion fails.
 */
#include "sdr_console/wide_path.h"

#include "text/utf8_wide.h"

namespace kestrune {

std::filesystem::path pathFromWide(const std::wstring& text) {
  return std::filesystem::path(cStringUtf8FromWide(text).value_or(std::string()));
}

std::wstring wideFromPath(const std::filesystem::path& path) {
  return exactWideFromUtf8(path.native()).value_or(std::wstring());
}

}  // namespace kestrune
