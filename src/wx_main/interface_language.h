// The language the interface speaks, chosen in the settings.
#pragma once

#include <optional>
#include <string>

#include "text/catalogue_text.h"

namespace kestrune {

// Installs the toolkit's translations for the language code of the settings ("system", "en" or
// "zh_CN"). Catalogues are looked up in "locale" beside the executable, then in "../share/locale"
// from there, as an installed tree has it. When the interface is translated (a catalogue of ours
// was loaded for the language), the toolkit's own catalogue is loaded too, and the process's
// message locale follows, so that native buttons and dialogs and the system's error texts speak
// the same language; otherwise everything stays English. Returns the status text to show when the
// language asked for has a catalogue of ours that could not be loaded (missingCatalogueText).
std::optional<CatalogueText> installTranslations(const std::string& code);

}  // namespace kestrune
