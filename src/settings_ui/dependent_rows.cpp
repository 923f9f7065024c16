/*
 * Works out which rows and controls the settings dialog shows or enables, and the choice lists
 * that follow a choice. The inputs are the mode, the audio source, the CAT backend and the network
 * check boxes. Each function builds a fresh value from its arguments and touches no control, so
 * the same inputs give the same result.
 */
#include "settings_ui/dependent_rows.h"

#include <algorithm>

#include "settings_ui/settings_fields.h"

namespace kestrune {
namespace {

// Selected when neither the current rate nor the stored rate is among the sound-card rates.
constexpr int fallbackSampleRate = 48000;

}  // namespace

RadioRows radioRowsFor(ReceiverMode mode) {
  RadioRows rows;
  rows.audioFilter = audioMode(mode);
  rows.center = mode == ReceiverMode::SdrIq;
  rows.tciConnection = tciMode(mode);
  rows.tciAudioRate = mode == ReceiverMode::TciAudio;
  rows.tciIqRate = mode == ReceiverMode::TciIq;
  rows.sdrConsole = mode == ReceiverMode::SdrConsole;
  return rows;
}

AudioRows audioRowsFor(ReceiverMode mode, AudioSource source) {
  const bool audio = soundCardMode(mode);
  AudioRows rows;
  rows.sampleRate = audio;
  rows.captureFrom = audio;
  // Only the device row that matches the source is shown, and none is shown outside the sound-card
  // modes.
  rows.inputDevice = audio && source == AudioSource::RecordingDevice;
  rows.playbackDevice = audio && source == AudioSource::DesktopPlayback;
  rows.playbackApplication = audio && source == AudioSource::ApplicationPlayback;
  rows.audioNote = audio;
  return rows;
}

CatRows catRowsFor(ReceiverMode mode, RadioBackend backend) {
  // The CAT rows exist only outside the TCI modes.
  const bool cat = !tciMode(mode);
  CatRows rows;
  rows.backend = cat;
  rows.hostAndPort = cat && (backend == RadioBackend::Rigctld || backend == RadioBackend::Flrig);
  rows.omniRig = cat && backend == RadioBackend::OmniRig;
  rows.n1mm = cat && backend == RadioBackend::N1mmUdp;
  rows.testShown = cat;
  // testEnabled depends only on the backend, not on the mode; the None backend disables Test.
  rows.testEnabled = backend != RadioBackend::None;
  rows.sdrConsoleNote = mode == ReceiverMode::SdrConsole;
  rows.tciNote = tciMode(mode);
  return rows;
}

NetworkEnables networkEnablesFor(const NetworkSwitches& s) {
  NetworkEnables enables;
  enables.listenAddress = s.telnet;
  enables.password = s.telnet && s.requirePassword;
  enables.cqOnly = s.telnet || s.tciSpots;
  // The spot endpoint boxes follow only tciSpotUseReceiver, not whether TCI spots are switched on.
  enables.spotEndpoint = !s.tciSpotUseReceiver;
  enables.commands = s.telnet;
  enables.restrictUser = s.telnet && s.commands;
  // Each level needs every switch above it: the command user is enabled only when Telnet, commands
  // and restriction are all on.
  enables.commandUser = s.telnet && s.commands && s.restrictUser;
  enables.spectrumRows = s.spectrum;
  return enables;
}

int portAfterBackendChange(RadioBackend backend, int port) {
  // A port is swapped only while it still holds the other backend's default. For example, moving
  // to FLrig with the port at rigctldDefaultPort gives flrigDefaultPort, while a custom port is
  // kept.
  if (backend == RadioBackend::Flrig && port == rigctldDefaultPort) return flrigDefaultPort;
  if (backend == RadioBackend::Rigctld && port == flrigDefaultPort) return rigctldDefaultPort;
  return port;
}

std::optional<SampleRateList> audioSampleRateList(ReceiverMode mode,
                                                  std::optional<int> selectedRate, int storedRate) {
  if (!soundCardMode(mode)) return std::nullopt;
  // The rate selected now wins over the stored rate.
  int current = selectedRate.value_or(storedRate);
  const auto listed = [](int rate) {
    return std::find(audioSampleRates.begin(), audioSampleRates.end(), rate) !=
           audioSampleRates.end();
  };
  if (!listed(current)) current = fallbackSampleRate;
  SampleRateList list;
  list.rates.assign(audioSampleRates.begin(), audioSampleRates.end());
  const auto found = std::find(list.rates.begin(), list.rates.end(), current);
  // The position of the chosen rate within the copied table becomes the selection.
  list.selection = static_cast<int>(found - list.rates.begin());
  return list;
}

int tciRateSelection(const std::array<int, 4>& rates, int rate) {
  const auto found = std::find(rates.begin(), rates.end(), rate);
  // An unlisted rate, such as 0, selects the first entry.
  return found == rates.end() ? 0 : static_cast<int>(found - rates.begin());
}

}  // namespace kestrune
