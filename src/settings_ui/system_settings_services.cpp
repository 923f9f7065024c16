#include "sdr_console/sdr_console.h"
#include "settings_ui/settings_dialog.h"

SettingsServices systemSettingsServices() {
  return SettingsServices{systemAudioDeviceSources(), [] { return detectSdrConsoleRepeater(); },
                          connectionActions()};
}
