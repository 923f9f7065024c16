/*
 * Bundles this machine's audio lists, SDR Console repeater search and default connection actions
 * for the settings dialog.
 */
#include "sdr_console/sdr_console.h"
#include "settings_ui/settings_dialog.h"

namespace kestrune {

SettingsServices systemSettingsServices() {
  return SettingsServices{systemAudioDeviceSources(), [] { return detectSdrConsoleRepeater(); },
                          connectionActions()};
}

}  // namespace kestrune
