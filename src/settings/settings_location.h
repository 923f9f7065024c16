// Where the program keeps its files, and the settings file object the main window owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include <wx/fileconf.h>
#include <wx/stream.h>

#include "platform/atomic_file.h"

namespace kestrune {

// The per-user data folder: $XDG_DATA_HOME/Kestrune, or ~/.local/share/Kestrune when
// XDG_DATA_HOME is unset, empty or relative. Nothing is created.
std::filesystem::path dataFolder();

// The settings file object: the toolkit's file configuration, made from the bytes of settings.ini
// read once, and written back only when saved. Saving writes everything it holds in one step
// (replaceFileAtomically): the file holds the old text or the new one at every moment. Nothing
// is written when it goes, whatever is unsaved.
class SettingsFileObject final : public wxFileConfig {
 public:
  // `name` is settings.ini, `bytes` its text in UTF-8.
  SettingsFileObject(std::filesystem::path name, wxInputStream& bytes, FileReplacementCalls calls);

  // The file a save writes now: settings.ini, or the end of its chain of links when it is one.
  std::filesystem::path file() const;

  // Writes the file; the reason when it could not be written.
  std::error_code save();

  // As save, logging and showing nothing; false when the file could not be written.
  bool Flush(bool currentOnly = false) override;

 private:
  std::filesystem::path name_;
  FileReplacementCalls calls_;
};
using SettingsFile = std::unique_ptr<SettingsFileObject>;

// The largest settings.ini that is read. The program writes a few kilobytes; the toolkit reads a
// file in a time that grows faster than its size, so a file of megabytes would hold up start-up
// for minutes and use gigabytes of memory.
constexpr std::uintmax_t largestSettingsFile = 256 * 1024;

// The settings file object, and whether settings.ini was set aside unread.
struct OpenedSettingsFile {
  SettingsFile config;
  // Null when settings.ini was read or does not exist. Otherwise the catalogue key of the
  // sentence telling the operator that the file is larger than largestSettingsFile: `config` then
  // starts empty, and the file stays as it is until `config` is saved, which replaces the file
  // with what `config` holds.
  const char* setAside = nullptr;
};

// The settings file object for settings.ini in `folder`. The folder and its missing parents are
// created with mode 0700 (a failure is left to the first save to report); the file itself is
// created by the first save, with mode 0600, and an existing one loses any group and other
// permissions, as it can hold the telnet password. A settings.ini that is a symbolic link is read
// and written through the link, and the file it points to keeps its permissions: the user put it
// there, elsewhere, on purpose. A save writes through a link only to a regular file, as the link
// stands at the time: a link to nothing, a folder, a FIFO or a device is left as it is, with what
// it points to, and the save fails. At most largestSettingsFile bytes are read: a larger file is
// set aside. One that is no regular file (a folder, a FIFO) reads as empty. `calls` are the system
// calls its saves make (tests put faults there). Texts are read back exactly as written (no
// environment-variable expansion); the file's text encoding is detected on reading and is UTF-8
// once written. A damaged file gives the entries that can be read; nothing is logged or shown
// while loading it (the toolkit's log and assertions are quieted for the moment, so call it on
// the main thread). A character that UTF-8 cannot hold becomes U+FFFD (see SettingsFileEncoding).
OpenedSettingsFile openSettingsFile(const std::filesystem::path& folder,
                                    const FileReplacementCalls& calls = {});

// Saves `config` (on the main thread, like openSettingsFile). When the file cannot be written,
// throws a ShownError of two lines: `failure` (a catalogue key: what could not be saved), then
// the file and the reason: the system's, or that the file behind a link is no regular file.
void saveSettingsFile(SettingsFileObject& config, const char* failure);

}  // namespace kestrune
