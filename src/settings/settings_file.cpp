/*
 * Maps AppSettings to and from a wxConfigBase store. visitKeys names every key once, together with
 * its field and its rule. It runs with KeyReader, which parses, range-checks or clamps what the
 * store holds and otherwise leaves the field's default. It also runs with KeyWriter, whose methods
 * of the same names write each field without checks. Because one list drives both, a key added
 * there is read and written under the same name. Numbers are stored as decimal text and parsed
 * back whatever the locale.
 */
#include "settings/settings_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/callsign_rules.h"
#include "settings/setting_ranges.h"
#include "text/blank_trim.h"
#include "text/integer_text.h"
#include "text/utf8_wide.h"

namespace kestrune {
namespace {

using Range = SettingRange;

constexpr Range validationLevels{static_cast<std::int32_t>(ValidationLevel::Minimal),
                                 static_cast<std::int32_t>(ValidationLevel::Paranoid)};
constexpr std::string_view languages[] = {"system", "en", "zh_CN"};

// Blanks a number's entry may carry around it.
constexpr std::string_view entryBlanks = " \t";

// A whole decimal text with an optional sign, in the "C" locale whatever the interface's.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  // Surrounding spaces and tabs are dropped before parsing, so " 42 " reads as 42.
  return parseEnteredInteger(trimmed(text, entryBlanks));
}

wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// An absent key gives nothing; present text is converted from the toolkit's wide form to UTF-8.
std::optional<std::string> readText(const wxConfigBase& config, const char* key) {
  wxString text;
  if (!config.Read(key, &text)) return std::nullopt;
  return utf8FromWide(text.ToStdWstring());
}

// Text that is not a whole number, or lies outside int32, gives nothing rather than a clamped
// value. So a pitch of 99999999999 keeps its default, while 5000 is clamped to 3000.
std::optional<std::int32_t> readInt(const wxConfigBase& config, const char* key) {
  const auto text = readText(config, key);
  if (!text) return std::nullopt;
  const auto value = parseDecimal(*text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// Any non-zero number is true, so "2" reads as true. Non-numeric text such as "yes" reads as
// nothing and keeps the default.
std::optional<bool> readBool(const wxConfigBase& config, const char* key) {
  const auto value = readInt(config, key);
  if (!value) return std::nullopt;
  return *value != 0;
}

template <class Field>
std::int32_t asInt(Field value) {
  return static_cast<std::int32_t>(value);
}

// Applies each key's reading rule over the field's default.
class KeyReader {
 public:
  explicit KeyReader(const wxConfigBase& config) : config_(config) {}

  // Kept when within the range, else the field keeps its default.
  template <class Field>
  void choice(const char* key, Field& field, Field first, Field last) {
    // Out-of-range values are rejected, not clamped: a stored mode of 7 leaves the field at its
    // default.
    const auto value = readInt(config_, key);
    if (value && *value >= asInt(first) && *value <= asInt(last))
      field = static_cast<Field>(*value);
  }

  template <class Field>
  void clamped(const char* key, Field& field, Range range) {
    // Clamping keeps the nearest end: port 70000 becomes 65535 and port 0 becomes 1.
    if (const auto value = readInt(config_, key)) {
      field = static_cast<Field>(std::clamp(*value, range.lo, range.hi));
    }
  }

  template <class Field>
  void port(const char* key, Field& field) {
    clamped(key, field, portNumberRange);
  }

  // Only exact members count: a stored sample rate of 44000 is not listed and leaves 48000.
  void listed(const char* key, int& field, std::span<const int> allowed) {
    const auto value = readInt(config_, key);
    if (value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) field = *value;
  }

  void flag(const char* key, bool& field) {
    if (const auto value = readBool(config_, key)) field = *value;
  }

  void wide(const char* key, std::wstring& field) {
    wxString text;
    // Wide fields keep the toolkit's text as it is, with no UTF-8 conversion or check.
    if (config_.Read(key, &text)) field = text.ToStdWstring();
  }

  void narrow(const char* key, std::string& field) {
    if (auto text = readText(config_, key)) field = std::move(*text);
  }

  // The legacy desktop-audio flag supplies the default of the audio source and is read first.
  void audioSource(const char* sourceKey, const char* desktopKey, AudioSource& field) {
    // The legacy flag first sets DesktopPlayback or RecordingDevice. A valid AudioSource key then
    // overrides it, so a store holding only the flag still selects desktop loopback.
    const bool desktop = readBool(config_, desktopKey).value_or(false);
    field = desktop ? AudioSource::DesktopPlayback : AudioSource::RecordingDevice;
    choice(sourceKey, field, AudioSource::RecordingDevice, AudioSource::ApplicationPlayback);
  }

  void filterBandwidth(const char* key, int& field) {
    clamped(key, field, filterBandwidthHzRange);
    // A stored 150 becomes 200 and 5000 becomes 2900, while 0 keeps meaning no filter.
    if (field > 0 && field < narrowestFilterHz) field = narrowestFilterHz;
  }

  void centerFrequency(const char* key, RadioHz& field) {
    const auto text = readText(config_, key);
    const auto value = text ? parseDecimal(*text) : std::nullopt;
    // Parsed in 64 bits, so centres above the int32 range survive. An absent, unparsable or
    // out-of-range value gives 0, meaning no centre.
    field = value && *value >= 1 && *value <= highestCenterHz ? *value : 0;
  }

  void callsign(const char* key, std::string& field) {
    narrow(key, field);
    // Normalised even when the key is absent, so the callsign read back is always trimmed and
    // upper-case.
    field = normalizeCall(std::move(field));
  }

  void language(const char* key, std::string& field) {
    const auto text = readText(config_, key);
    // Only an exact, case-sensitive match is taken: "EN" or "zh_cn" leaves the default.
    if (text &&
        std::find(std::begin(languages), std::end(languages), *text) != std::end(languages)) {
      field = *text;
    }
  }

 private:
  const wxConfigBase& config_;
};

// Writes each key whatever its value.
class KeyWriter {
 public:
  explicit KeyWriter(wxConfigBase& config) : config_(config) {}

  // The writer's methods mirror the reader's signatures so that visitKeys compiles for both. Range
  // and list arguments are ignored, and each value is written as decimal text.
  template <class Field>
  void choice(const char* key, Field field, Field, Field) {
    number(key, asInt(field));
  }
  template <class Field>
  void clamped(const char* key, Field field, Range) {
    number(key, asInt(field));
  }
  template <class Field>
  void port(const char* key, Field field) {
    number(key, asInt(field));
  }
  void listed(const char* key, int field, std::span<const int>) { number(key, field); }
  // Written as 1 or 0, which readBool reads back unchanged.
  void flag(const char* key, bool field) { number(key, field ? 1 : 0); }
  void wide(const char* key, const std::wstring& field) { config_.Write(key, wxString(field)); }
  void narrow(const char* key, const std::string& field) { config_.Write(key, fromUtf8(field)); }

  // The legacy flag is written too, true only for DesktopPlayback. On reading, the source key
  // overrides it, so a round trip gives back the same source.
  void audioSource(const char* sourceKey, const char* desktopKey, AudioSource field) {
    number(sourceKey, asInt(field));
    flag(desktopKey, field == AudioSource::DesktopPlayback);
  }
  void filterBandwidth(const char* key, int field) { number(key, field); }
  void centerFrequency(const char* key, RadioHz field) { number(key, field); }
  void callsign(const char* key, const std::string& field) { narrow(key, field); }
  void language(const char* key, const std::string& field) { narrow(key, field); }

 private:
  // Every number passes through 64-bit decimal text, the form that parseDecimal reads back.
  void number(const char* key, std::int64_t value) {
    config_.Write(key, wxString(integerText(value)));
  }

  wxConfigBase& config_;
};

// Every key of the file, in the order in which they are written, with its reading rule.
template <class Keys, class Settings>
void visitKeys(Keys& keys, Settings& s) {
  // Order decides only the order of writing. audioSource reads its legacy flag before its own key
  // within one call.
  keys.choice("/Receiver/Mode", s.mode, ReceiverMode::Audio, ReceiverMode::TciIq);
  keys.wide("/Receiver/InputName", s.inputName);
  keys.audioSource("/Receiver/AudioSource", "/Receiver/DesktopAudio", s.audioSource);
  keys.wide("/Receiver/PlaybackId", s.playbackId);
  keys.wide("/Receiver/PlaybackApplication", s.playbackApplication);
  keys.listed("/Receiver/SampleRate", s.sampleRate, audioSampleRates);
  keys.clamped("/Receiver/Pitch", s.pitch, pitchHzRange);
  keys.filterBandwidth("/Receiver/FilterBandwidth", s.filterBandwidth);
  keys.flag("/Receiver/LowerSideband", s.lowerSideband);
  keys.centerFrequency("/Receiver/CenterHz", s.centerHz);

  keys.choice("/Radio/Backend", s.radio.backend, RadioBackend::None, RadioBackend::N1mmUdp);
  keys.wide("/Radio/Host", s.radio.host);
  keys.port("/Radio/Port", s.radio.port);
  keys.clamped("/Radio/Rig", s.radio.rig, radioNumberRange);
  keys.port("/Radio/N1mmPort", s.radio.n1mmPort);
  keys.clamped("/Radio/N1mmRadio", s.radio.n1mmRadio, radioNumberRange);

  keys.wide("/SdrConsole/Host", s.sdrConsole.host);
  keys.port("/SdrConsole/Port", s.sdrConsole.port);
  keys.port("/SdrConsole/Listener", s.sdrConsole.listener);
  keys.wide("/SdrConsole/DllPath", s.sdrConsole.dllPath);

  keys.narrow("/TCI/Host", s.tci.host);
  keys.port("/TCI/Port", s.tci.port);
  keys.clamped("/TCI/Receiver", s.tci.receiver, tciReceiverRange);
  keys.listed("/TCI/AFSampleRate", s.tci.afSampleRate, tciAfSampleRates);
  keys.listed("/TCI/IQSampleRate", s.tci.iqSampleRate, tciIqSampleRates);

  keys.callsign("/Operator/Callsign", s.station.callsign);
  keys.narrow("/Operator/Name", s.station.name);
  keys.narrow("/Operator/QTH", s.station.qth);
  keys.narrow("/Operator/Grid", s.station.grid);

  keys.flag("/Network/Telnet", s.network.telnet);
  keys.narrow("/Network/BindAddress", s.network.bindAddress);
  keys.port("/Network/Port", s.network.port);
  keys.flag("/Network/RequirePassword", s.network.requirePassword);
  keys.narrow("/Network/Password", s.network.password);
  keys.flag("/Network/CQOnly", s.network.cqOnly);
  keys.flag("/Network/TCISpots", s.network.tciSpots);
  keys.flag("/Network/TCISpotUseReceiver", s.network.tciSpotUseReceiver);
  keys.narrow("/Network/TCISpotHost", s.network.tciSpotEndpoint.host);
  keys.port("/Network/TCISpotPort", s.network.tciSpotEndpoint.port);
  keys.flag("/Network/Commands", s.network.commands);
  keys.flag("/Network/RestrictUser", s.network.restrictUser);
  keys.narrow("/Network/CommandUser", s.network.commandUser);
  keys.flag("/Network/Spectrum", s.network.spectrum);
  keys.narrow("/Network/SpectrumName", s.network.spectrumName);
  keys.narrow("/Network/Destination", s.network.destination);
  keys.port("/Network/DestinationPort", s.network.destinationPort);

  // Unlike the mode, the validation level is clamped: a stored 9 becomes Paranoid and -1 becomes
  // Minimal.
  keys.clamped("/Calls/Validation", s.calls.validation, validationLevels);
  keys.wide("/Calls/MasterFile", s.calls.masterFile);
  keys.flag("/Calls/LoggerColors", s.calls.loggerColors);
  keys.clamped("/Calls/HoldSeconds", s.calls.holdSeconds, holdSecondsRange);

  keys.clamped("/Misc/Region", s.misc.region, iaruRegionRange);
  keys.clamped("/Misc/MaxDecoders", s.misc.maxDecoders, decoderChannelRange);
  keys.flag("/Misc/Adaptive", s.misc.adaptive);
  keys.flag("/Misc/CWOnly", s.misc.cwOnly);
  keys.flag("/Misc/DisableAnimation", s.misc.disableAnimation);
  keys.language("/Misc/Language", s.misc.language);
}

}  // namespace

// Starts from the default-constructed record, so an empty store, or any absent key, yields the
// defaults.
AppSettings readAppSettings(const wxConfigBase& config) {
  AppSettings settings;
  KeyReader reader(config);
  visitKeys(reader, settings);
  return settings;
}

// Settings deduces as const AppSettings here. That is why every KeyWriter method takes its field
// by value or by const reference.
void writeAppSettings(wxConfigBase& config, const AppSettings& settings) {
  KeyWriter writer(config);
  visitKeys(writer, settings);
}

}  // namespace kestrune
