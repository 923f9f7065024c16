/*
 * Implements the thread-local numeric switch of ClassicNumbers and the three-decimal kilohertz
 * label.
 */
#include "ui_text/number_text.h"

#include <wx/translation.h>

#include "text/kilohertz_text.h"

namespace kestrune {

ClassicNumbers::ClassicNumbers() : classic_(nullptr), previous_(uselocale(nullptr)) {
  // Keep every category of the thread's locale but the numeric one.
  locale_t base = duplocale(previous_);
  if (base == nullptr) return;
  // When newlocale succeeds it takes over `base`, which the destructor later frees as classic_.
  // When it fails, `base` is still ours to free.
  classic_ = newlocale(LC_NUMERIC_MASK, "C", base);
  if (classic_ == nullptr) {
    freelocale(base);
    return;
  }
  uselocale(classic_);
}

ClassicNumbers::~ClassicNumbers() {
  // If construction failed, the thread's locale was never switched, so there is nothing to
  // restore.
  if (classic_ == nullptr) return;
  uselocale(previous_);
  freelocale(classic_);
}

wxString kilohertzLabel(RadioHz hertz) {
  constexpr int dialDecimals = 3;
  return wxString::Format(_("%s kHz"), wxString(kilohertzText(hertz, dialDecimals)));
}

}  // namespace kestrune
