/*
 * Converts between a dial frequency and the Tune dialog's text: 0 shows as an empty entry, and
 * typed text is trimmed, parsed and range-checked.
 */
#include "main_logic/commands_tune_text.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "app_info/catalogue_key.h"
#include "text/integer_text.h"

namespace kestrune {
namespace {

constexpr const char* invalidFrequency = N_("Enter a positive frequency in hertz, up to 100 GHz.");

}  // namespace

wxString tuneEntryText(RadioHz hertz) {
  if (hertz == 0) return wxString();
  return wxString(integerText(hertz));
}

RadioHz tuneFrequency(const wxString& entry) {
  wxString trimmed = entry;
  trimmed.Trim(true).Trim(false);
  // Blanks are trimmed at both ends first; unparsable text, or a value outside lowestTuneHz to
  // highestTuneHz, throws.
  const std::optional<std::int64_t> hertz = parseEnteredInteger(trimmed.ToStdString(wxConvUTF8));
  if (!hertz || *hertz < lowestTuneHz || *hertz > highestTuneHz)
    throw std::runtime_error(invalidFrequency);
  return *hertz;
}

}  // namespace kestrune
