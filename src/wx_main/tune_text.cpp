/*
 * Converts between a frequency in hertz and the text of the tune entry, and rejects anything that
 * is not a whole number within the tune range.
 */
#include "wx_main/tune_text.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "app_info/catalogue_key.h"

namespace {

constexpr const char* invalidFrequency = N_("Enter a positive frequency in hertz, up to 100 GHz.");

}  // namespace

wxString tuneEntryText(std::int64_t hertz) {
  // Zero shows as an empty entry.
  if (hertz == 0) return wxString();
  return wxString::FromAscii(std::to_string(hertz).c_str());
}

std::int64_t tuneFrequency(const wxString& entry) {
  wxString trimmed = entry;
  trimmed.Trim(true).Trim(false);
  const std::string text = trimmed.ToStdString(wxConvUTF8);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // A leading plus sign is a base-10 number too; from_chars takes only the minus.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  std::int64_t hertz = 0;
  const auto [end, error] = std::from_chars(first, last, hertz);
  // Trailing text fails too: for "7074k" from_chars stops at k, so end != last.
  if (error != std::errc() || end != last || hertz < lowestTuneHz || hertz > highestTuneHz)
    throw std::runtime_error(invalidFrequency);
  return hertz;
}
