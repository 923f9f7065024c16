// Licence texts compiled into the program, UTF-8, NUL-terminated: generated at build time from
// COPYING and from the components notice in this folder.
#pragma once

namespace kestrune {

// The GNU General Public License, version 3: Kestrune's own licence.
extern const char programLicenceText[];
// The notice of the components Kestrune is built with (Markdown).
extern const char componentsNoticeText[];

}  // namespace kestrune
