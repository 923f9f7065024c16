// The language the interface speaks, chosen in the settings.
#pragma once

#include <string>

namespace kestrune {

// Installs the toolkit's translations for the language code of the settings ("system", "en" or
// "zh_CN"). Catalogues are looked up in "locale" beside the executable, then in "../share/locale"
// from there, as an installed tree has it. When the interface is translated (a catalogue of ours
// exists for the language), the toolkit's own catalogue is loaded too, and the process's message
// locale follows, so that native buttons and dialogs (OK, Cancel, the file chooser) and the
// system's error texts speak the same language; otherwise everything stays English.
void installTranslations(const std::string& code);

}  // namespace kestrune
