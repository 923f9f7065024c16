// The process's message locale, which GTK and the C library translate their own texts by.
#pragma once

#include <string>

namespace kestrune {

// Moves the message locale to `language` ("zh_CN"), so that native buttons and dialogs (OK,
// Cancel, the file chooser) and the system's error texts speak the interface's language. The
// character locale moves with it, or the C library would hand its translations over as question
// marks; numbers stay as they are. A system without that locale keeps its own (those texts stay
// English).
void useMessageLocale(const std::string& language);

}  // namespace kestrune
