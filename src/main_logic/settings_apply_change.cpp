/*
 * Compares old and new settings to decide what the receiver must redo: reopen the input, refit the
 * band, or only rerange. It also flags CAT, the TCI spot target, and whether logger statuses are
 * kept. compareSettings fills the flags, and rework picks the first that applies, in that order.
 */
#include "main_logic/settings_apply_change.h"

#include "main_logic/frequency_model_rules.h"
#include "settings/receiver_bands.h"

namespace kestrune {
namespace {

// Whether the same mode reads from another source; `mode` is the mode of both records.
bool inputChanged(ReceiverMode mode, const AppSettings& old, const AppSettings& next) {
  // TCI modes compare the connection and the sample rate of their own stream, the IQ rate for
  // TciIq and the AF rate for TciAudio; SDR Console compares its whole settings record.
  switch (mode) {
    case ReceiverMode::TciAudio:
    case ReceiverMode::TciIq: {
      const bool iq = mode == ReceiverMode::TciIq;
      const int oldRate = iq ? old.tci.iqSampleRate : old.tci.afSampleRate;
      const int nextRate = iq ? next.tci.iqSampleRate : next.tci.afSampleRate;
      return old.tci.host != next.tci.host || old.tci.port != next.tci.port ||
             old.tci.receiver != next.tci.receiver || oldRate != nextRate;
    }
    case ReceiverMode::SdrConsole:
      return !(old.sdrConsole == next.sdrConsole);
    case ReceiverMode::Audio:
    case ReceiverMode::SdrIq:
      break;
  }
  // Audio and SdrIq compare the sample rate, the source, and then only the device field that the
  // new source uses; a change of source is already caught here.
  if (old.sampleRate != next.sampleRate || old.audioSource != next.audioSource) return true;
  switch (next.audioSource) {
    case AudioSource::RecordingDevice:
      return old.inputName != next.inputName;
    case AudioSource::DesktopPlayback:
      return old.playbackId != next.playbackId;
    case AudioSource::ApplicationPlayback:
      return old.playbackApplication != next.playbackApplication;
  }
  return false;
}

}  // namespace

ReceiverRework SettingsChange::rework() const {
  if (input) return ReceiverRework::ReopenInput;
  if (band) return ReceiverRework::RefitBand;
  return ReceiverRework::Rerange;
}

SettingsChange compareSettings(const AppSettings& old, const AppSettings& next) {
  const ReceiverBand oldBand = filterBand(old);
  const ReceiverBand nextBand = filterBand(next);
  const NetworkSettings& oldNet = old.network;
  const NetworkSettings& nextNet = next.network;
  return {
      .input = old.mode != next.mode || inputChanged(next.mode, old, next),
      .cat = !(old.radio == next.radio) || tciMode(old.mode) != tciMode(next.mode),
      .tciSpotTarget = oldNet.tciSpots != nextNet.tciSpots ||
                       oldNet.tciSpotUseReceiver != nextNet.tciSpotUseReceiver ||
                       !(oldNet.tciSpotEndpoint == nextNet.tciSpotEndpoint),
      .band = oldBand.lo != nextBand.lo || oldBand.hi != nextBand.hi,
      .keepLoggerStatus = nextNet.telnet && nextNet.commands,
  };
}

}  // namespace kestrune
