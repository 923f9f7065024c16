/*
 * Turns the dialog's draft into AppSettings. The result starts as a copy of the current settings,
 * and each draft field is normalized into it. Selections pass through value tables with a
 * fallback, numbers are clamped to their fields' ranges, and text is trimmed and converted to
 * UTF-8 or wide strings. Checks run in the order below, and the first failure returns a
 * SettingsFault naming the page, a catalogue key and sometimes a control to focus. A draft with
 * several faults therefore reports only the earliest.
 */
#include "settings_ui/settings_confirmation.h"

#include <algorithm>
#include <string>

#include "app_info/catalogue_key.h"
#include "settings/callsign_rules.h"
#include "settings/receiver_bands.h"
#include "settings/utf8_text.h"
#include "settings_ui/settings_fields.h"
#include "text/integer_text.h"

namespace kestrune {
namespace {

// A spin box never holds a value outside its range; the clamp keeps any draft within the stored
// field's range all the same.
int clamped(int value, NumberRange range) { return std::clamp(value, range.lo, range.hi); }

// The value is clamped to portRange before it is narrowed to 16 bits.
std::uint16_t portNumber(int value) {
  return static_cast<std::uint16_t>(clamped(value, portRange));
}

// The value of entry `selection` of `table`, or `fallback` when nothing valid is selected.
template <class Table, class Value>
Value entryValue(const Table& table, int selection, Value fallback) {
  // A selection of -1, as a choice reports when nothing is selected, or any index past the end
  // gives the fallback. With a four-entry table, selection 4 also falls back.
  if (selection < 0 || static_cast<std::size_t>(selection) >= std::size(table)) return fallback;
  return table[static_cast<std::size_t>(selection)];
}

// Position 0 or 1 of a two-entry choice as a 1-based number (rig, radio, region and the like).
int numberFromSelection(int selection, int count) {
  // Out-of-range selections stick to the ends: with a count of 3, -1 gives 1, 1 gives 2, and 7
  // gives 3.
  return std::clamp(selection, 0, count - 1) + 1;
}

std::string utf8Trimmed(const wxString& text) { return utf8(trimmedText(text)); }

std::string normalizedUtf8(const wxString& text) { return normalizeCall(utf8(text)); }

constexpr int regionCount = 3;
constexpr int twoEntries = 2;
// A backend selection index maps to these values in order, and an invalid index falls back to
// None.
constexpr std::array<RadioBackend, 5> backendValues{RadioBackend::None, RadioBackend::Rigctld,
                                                    RadioBackend::Flrig, RadioBackend::OmniRig,
                                                    RadioBackend::N1mmUdp};
constexpr std::array<ValidationLevel, 4> validationValues{
    ValidationLevel::Minimal, ValidationLevel::Normal, ValidationLevel::Aggressive,
    ValidationLevel::Paranoid};

}  // namespace

wxString trimmedText(wxString text) {
  text.Trim(true);
  text.Trim(false);
  return text;
}

// An empty field gives 0, meaning the center follows the CAT dial, while unparsable text gives
// nullopt. Any value below 1 or above highestCenterHz also gives nullopt, so a typed "0" is
// rejected even though an empty field is accepted.
std::optional<RadioHz> centerFrequencyFromText(const wxString& trimmed) {
  if (trimmed.empty()) return 0;
  const std::optional<std::int64_t> value = parseEnteredInteger(utf8(trimmed));
  if (!value || *value < 1 || *value > highestCenterHz) return std::nullopt;
  return value;
}

RadioSettings readRadioSettings(const CatDraft& cat) {
  RadioSettings radio;
  radio.backend = entryValue(backendValues, cat.backendSelection, RadioBackend::None);
  // The host is stored as a wide string, trimmed at both ends.
  radio.host = trimmedText(cat.host).ToStdWstring();
  radio.port = portNumber(cat.port);
  // Selection 0 gives rig 1, and selection 1 gives rig 2.
  radio.rig = numberFromSelection(cat.rigSelection, twoEntries);
  radio.n1mmPort = portNumber(cat.n1mmPort);
  radio.n1mmRadio = numberFromSelection(cat.n1mmRadioSelection, twoEntries);
  return radio;
}

TciEndpoint readSpotEndpoint(const SpotEndpointDraft& endpoint) {
  return TciEndpoint{utf8Trimmed(endpoint.host), portNumber(endpoint.port)};
}

TciEndpoint readReceiverEndpoint(const SettingsDraft& draft) {
  // The receiver endpoint reuses the spot reader, so its host is trimmed and its port clamped the
  // same way.
  return readSpotEndpoint(SpotEndpointDraft{draft.tciHost, draft.tciPort});
}

std::variant<AppSettings, SettingsFault> confirmSettings(const AppSettings& current,
                                                         const SettingsDraft& draft) {
  AppSettings result = current;
  // An invalid mode selection keeps the current mode.
  result.mode = entryValue(modeValues, draft.modeSelection, current.mode);

  result.inputName = draft.audio.inputName;
  // A draft without an audio source falls back to the recording device.
  result.audioSource = draft.audio.source.value_or(AudioSource::RecordingDevice);
  if (draft.audio.playbackId) result.playbackId = *draft.audio.playbackId;
  if (draft.audio.playbackApplication)
    result.playbackApplication = *draft.audio.playbackApplication;
  // The sample rate is taken only in sound-card modes; other modes keep the current rate.
  if (soundCardMode(result.mode) && draft.audio.sampleRate)
    result.sampleRate = *draft.audio.sampleRate;

  const TciEndpoint receiverEndpoint = readReceiverEndpoint(draft);
  result.tci.host = receiverEndpoint.host;
  result.tci.port = receiverEndpoint.port;
  result.tci.receiver = std::clamp(draft.tciReceiverSelection, 0, 1);
  result.tci.afSampleRate =
      entryValue(tciAfSampleRates, draft.tciAfRateSelection, current.tci.afSampleRate);
  result.tci.iqSampleRate =
      entryValue(tciIqSampleRates, draft.tciIqRateSelection, current.tci.iqSampleRate);
  // A TCI mode needs a host. The check runs after the trimmed host is stored, so a host of only
  // spaces also fails.
  if (tciMode(result.mode) && result.tci.host.empty()) {
    return SettingsFault{SettingsPage::Radio, N_("Enter the ExpertSDR TCI server host.")};
  }

  result.sdrConsole.host = trimmedText(draft.repeaterHost).ToStdWstring();
  result.sdrConsole.port = portNumber(draft.repeaterPort);
  result.sdrConsole.listener = portNumber(draft.repeaterListener);
  result.sdrConsole.dllPath = draft.dllPath.ToStdWstring();
  if (result.mode == ReceiverMode::SdrConsole && result.sdrConsole.host.empty()) {
    return SettingsFault{SettingsPage::Radio, N_("Enter the SDR Console Data Repeater host.")};
  }

  // Application playback in a sound-card mode needs a chosen application.
  if (soundCardMode(result.mode) && result.audioSource == AudioSource::ApplicationPlayback &&
      result.playbackApplication.empty()) {
    return SettingsFault{SettingsPage::Audio,
                         N_("Select a playback application on the Audio tab.")};
  }

  result.pitch = clamped(draft.pitch, pitchRange);
  result.filterBandwidth = clamped(draft.filterBandwidth, filterBandwidthRange);
  // A bandwidth of 0 skips this check. Otherwise the bandwidth itself and the band that filterBand
  // derives from the settings must each be at least narrowestFilterHz wide.
  if (audioMode(result.mode) && result.filterBandwidth > 0) {
    const ReceiverBand band = filterBand(result);
    if (result.filterBandwidth < narrowestFilterHz || band.hi - band.lo < narrowestFilterHz) {
      return SettingsFault{SettingsPage::Radio,
                           N_("Use a bandwidth of at least 200 Hz within the audio range, or 0 for "
                              "full bandwidth.")};
    }
  }

  // Only selection 1 means lower sideband, so -1 gives upper.
  result.lowerSideband = draft.sidebandSelection == 1;

  // For example, " 7010000 " trims to 7010000, an empty field gives 0, and "abc" returns the
  // fault.
  const auto center = centerFrequencyFromText(trimmedText(draft.centerText));
  if (!center) {
    return SettingsFault{SettingsPage::Radio,
                         N_("Enter an I/Q center frequency in hertz, up to 100 GHz, or leave it "
                            "empty.")};
  }
  result.centerHz = *center;

  result.radio = readRadioSettings(draft.cat);
  // A CAT host is required only for rigctld and flrig outside the TCI modes.
  if (!tciMode(result.mode) &&
      (result.radio.backend == RadioBackend::Rigctld ||
       result.radio.backend == RadioBackend::Flrig) &&
      result.radio.host.empty()) {
    return SettingsFault{SettingsPage::Cat, N_("Enter the CAT server host.")};
  }

  // Decoder-limit selection 1 means adaptive, and any other selection means a fixed limit.
  result.misc.adaptive = draft.decoderLimitSelection == 1;
  result.misc.maxDecoders = clamped(draft.maxDecoders, decoderRange);
  result.misc.cwOnly = draft.cwOnly;
  result.misc.region = numberFromSelection(draft.regionSelection, regionCount);
  result.misc.disableAnimation = draft.disableAnimation;

  result.station.callsign = normalizedUtf8(draft.callsign);
  result.station.name = utf8Trimmed(draft.name);
  result.station.qth = utf8Trimmed(draft.qth);
  result.station.grid = normalizedUtf8(draft.grid);
  // An empty callsign is allowed. A non-empty one is checked after normalization.
  if (!result.station.callsign.empty() && !plausibleCall(result.station.callsign)) {
    return SettingsFault{SettingsPage::Operator,
                         N_("Enter a valid operator callsign or leave it empty.")};
  }

  NetworkSettings& network = result.network;
  network.telnet = draft.telnet;
  network.bindAddress = utf8Trimmed(draft.bindAddress);
  network.port = clamped(draft.telnetPort, portRange);
  network.requirePassword = draft.requirePassword;
  // The password is converted without trimming, so leading and trailing spaces are kept.
  network.password = utf8(draft.password);
  network.commands = draft.commands;
  network.restrictUser = draft.restrictUser;
  network.commandUser = normalizedUtf8(draft.commandUser);
  network.tciSpots = draft.tciSpots;
  network.tciSpotUseReceiver = draft.tciSpotUseReceiver;
  network.tciSpotEndpoint = readSpotEndpoint(draft.spotEndpoint);
  network.cqOnly = draft.cqOnly;
  network.spectrum = draft.spectrum;
  network.spectrumName = utf8Trimmed(draft.spectrumName);
  network.destination = utf8Trimmed(draft.destination);
  network.destinationPort = clamped(draft.destinationPort, portRange);
  // A spot host is required only when spots go over TCI without the receiver's connection.
  // FaultFocus::SpotHost points the dialog at the host field.
  if (network.tciSpots && !network.tciSpotUseReceiver && network.tciSpotEndpoint.host.empty()) {
    return SettingsFault{SettingsPage::Network, N_("Enter the TCI spot server host."),
                         FaultFocus::SpotHost};
  }

  // An invalid validation selection keeps the current level.
  result.calls.validation =
      entryValue(validationValues, draft.validationSelection, current.calls.validation);
  result.calls.masterFile = draft.masterFile.ToStdWstring();
  // Only selection 1 turns on logger colors.
  result.calls.loggerColors = draft.colorBySelection == 1;
  result.calls.holdSeconds = clamped(draft.holdSeconds, holdSecondsRange);
  return result;
}

}  // namespace kestrune
