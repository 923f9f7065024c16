// Interface texts with numbers in them: decimals are written with a full stop whatever the
// user's locale, the same as in files and protocols, so a value reads the same everywhere.
#pragma once

#include <clocale>
#include <locale.h>

#include <wx/string.h>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

// While alive, the calling thread formats and parses numbers as the "C" locale does; every other
// category (messages, character types) stays as it was.
class ClassicNumbers {
 public:
  ClassicNumbers();
  ~ClassicNumbers();
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  locale_t classic_;
  locale_t previous_;
};

// wxString::Format with numbers written the classic way ("%.3f kHz" of 14025.0 gives
// "14025.000 kHz" under a German locale too).
template <typename... Args>
wxString formatWithFullStop(const wxString& format, Args... args) {
  const ClassicNumbers classic;
  return wxString::Format(format, args...);
}

// A dial or centre frequency for the interface: kilohertzText's number with three
// decimals and the translated unit, "14025.000 kHz".
wxString kilohertzLabel(RadioHz hertz);

}  // namespace kestrune
