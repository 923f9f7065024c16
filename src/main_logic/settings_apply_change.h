// What a confirmed settings record changes compared with the running one, and so which parts
// of the program must follow: the receiver's input, the CAT link, the TCI spot connection, the
// band shown, and the logger statuses kept for DOVUZIR/STATUS.
#pragma once

#include "settings/app_settings.h"

namespace kestrune {

// What the receiver must do once the new settings are adopted.
enum class ReceiverRework {
  ReopenInput,  // stop it, clear what it showed, and start it again when it ran
  RefitBand,    // clear the display, re-fit the view and re-range the decoder
  Rerange,      // only re-range the decoder
};

struct SettingsChange {
  bool input = false;             // the receiver reads from somewhere else or at another rate
  bool cat = false;               // the dial is read another way: dial, N1MM and results are void
  bool tciSpotTarget = false;     // the separate TCI spot connection goes elsewhere
  bool band = false;              // the filter band's edges moved
  bool keepLoggerStatus = false;  // loggers can still send DOVUZIR/STATUS

  ReceiverRework rework() const;
};

SettingsChange compareSettings(const AppSettings& old, const AppSettings& next);

}  // namespace kestrune
