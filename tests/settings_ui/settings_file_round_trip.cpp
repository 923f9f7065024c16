/*
 * Writes the settings into an in-memory config, saves that as text, then parses the text into a
 * second config and reads the settings back from it.
 */
#include "settings_file_round_trip.h"

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "settings/settings_file.h"

namespace kestrune {

AppSettings throughSettingsFile(const AppSettings& settings) {
  wxStringInputStream empty("");
  wxFileConfig written(empty);
  written.SetExpandEnvVars(false);
  writeAppSettings(written, settings);
  wxString text;
  wxStringOutputStream out(&text);
  written.Save(out);
  wxStringInputStream in(text);
  wxFileConfig read(in);
  // Values are read back literally, so a stored $ or % is not replaced by an environment variable.
  read.SetExpandEnvVars(false);
  return readAppSettings(read);
}

}  // namespace kestrune
