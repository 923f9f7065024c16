// AppSettings in settings.ini, through the toolkit's configuration interface only: this file
// never opens, creates, names or flushes the file itself.
//
// Every key lives under one of the sections /Receiver, /Radio, /SdrConsole, /TCI, /Operator,
// /Network, /Calls and /Misc. Keys of other owners in the same file (the waterfall and the
// input gain) are neither read nor written here and survive a write.
#pragma once

#include <wx/confbase.h>

#include "settings/app_settings.h"

namespace kestrune {

// Reads every settings key over the defaults of AppSettings(). A missing, unreadable or
// out-of-range entry gives the default or the clamped value; an integer outside the signed
// 32-bit range counts as unreadable. Writes nothing back and never fails on content.
AppSettings readAppSettings(const wxConfigBase& config);

// Writes every settings key, whatever the values. Does not flush: the caller flushes and
// reports a failed flush.
void writeAppSettings(wxConfigBase& config, const AppSettings& settings);

}  // namespace kestrune
