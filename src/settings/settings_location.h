// Where the program keeps its files, and the settings file object the main window owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <wx/fileconf.h>

namespace kestrune {

// The per-user data folder: $XDG_DATA_HOME/Kestrune, or ~/.local/share/Kestrune when
// XDG_DATA_HOME is unset, empty or relative. Nothing is created.
std::filesystem::path dataFolder();

// Releases a settings file object with the toolkit's log and assertions quieted. The toolkit writes
// what is still unsaved as the object goes: after a failed save that is tried once more, and a
// second failure must not reach the user as the toolkit's own box, the first having been reported
// in the caller's words.
struct QuietSettingsRelease {
  void operator()(wxFileConfig* config) const;
};
using SettingsFile = std::unique_ptr<wxFileConfig, QuietSettingsRelease>;

// The largest settings.ini that is read. The program writes a few kilobytes; the toolkit reads a
// file in a time that grows faster than its size, so a file of megabytes would hold up start-up
// for minutes and use gigabytes of memory.
constexpr std::uintmax_t largestSettingsFile = 256 * 1024;

// The settings file object, and whether settings.ini was set aside unread.
struct OpenedSettingsFile {
  SettingsFile config;
  // Null when settings.ini was read or does not exist. Otherwise the catalogue key of the
  // sentence telling the operator that the file is larger than largestSettingsFile: `config` then
  // starts empty, nothing is written on its own, and the file stays as it is until `config` is
  // flushed, which replaces the file with what `config` holds.
  const char* setAside = nullptr;
};

// The settings file object for settings.ini in `folder`. The folder and its missing parents are
// created with mode 0700 (a failure is left to the first flush to report); the file itself is
// created by the first flush, with mode 0600, and an existing one loses any group and other
// permissions, as it can hold the telnet password. A settings.ini that is a symbolic link is read
// and written through the link, and the file it points to keeps its permissions: the user put it
// there, elsewhere, on purpose. Texts are read back exactly as written (no environment-variable
// expansion); the file's text encoding is detected on reading and is UTF-8 once written. A damaged
// file gives the entries that can be read; nothing is logged or shown while loading it (the
// toolkit's log and assertions are quieted for the moment, so call it on the main thread). A
// character that UTF-8 cannot hold becomes U+FFFD (see SettingsFileEncoding).
OpenedSettingsFile openSettingsFile(const std::filesystem::path& folder);

// Writes what changed in `config` to its file, logging and showing nothing (like
// openSettingsFile, call it on the main thread); false when the file could not be written, for
// the caller to report.
bool flushSettingsFile(wxFileConfig& config);

}  // namespace kestrune
