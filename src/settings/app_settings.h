// The whole persistent configuration of the program as plain value records.
// Default construction gives the defaults that a missing settings file yields; no record checks
// its own ranges (the settings file reader and the settings dialog do).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "app_info/tci_sample_rates.h"

// Narrow strings hold UTF-8; wide strings hold text the way the toolkit shows it (paths, device
// and application names, CAT and Data Repeater hosts).

namespace kestrune {

enum class ReceiverMode : std::int32_t {
  Audio = 0,       // receiver audio, about 3 kHz wide, from the chosen AudioSource
  SdrIq = 1,       // I/Q at an IF on two channels from the chosen AudioSource, centre centerHz
  SdrConsole = 2,  // I/Q from SDR Console's Data Repeater
  TciAudio = 3,    // audio stream of a TCI receiver
  TciIq = 4,       // I/Q stream of a TCI receiver
};

// The modes that record from a sound card, playback device or application.
constexpr bool soundCardMode(ReceiverMode mode) {
  return mode == ReceiverMode::Audio || mode == ReceiverMode::SdrIq;
}
// The modes that take their stream from a TCI transceiver.
constexpr bool tciMode(ReceiverMode mode) {
  return mode == ReceiverMode::TciAudio || mode == ReceiverMode::TciIq;
}
// The modes that deliver receiver audio on one channel, where the audio filter applies; the
// others deliver I/Q.
constexpr bool audioMode(ReceiverMode mode) {
  return mode == ReceiverMode::Audio || mode == ReceiverMode::TciAudio;
}

enum class AudioSource : std::int32_t {
  RecordingDevice = 0,      // a sound-card input
  DesktopPlayback = 1,      // loopback of a playback device
  ApplicationPlayback = 2,  // the sound of one application
};

enum class ValidationLevel : std::int32_t {
  Minimal = 0,
  Normal = 1,
  Aggressive = 2,
  Paranoid = 3,
};

enum class RadioBackend : std::int32_t {
  None = 0,     // no CAT
  Rigctld = 1,  // Hamlib rigctld over TCP
  Flrig = 2,    // FLrig XML-RPC over HTTP
  OmniRig = 3,  // OmniRig automation server
  N1mmUdp = 4,  // N1MM Logger+ radio broadcasts, read only
};

// The only sample rates a sound-card capture runs at, in Hz.
inline constexpr std::array<int, 13> audioSampleRates{
    8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// The TCP ports rigctld and FLrig listen on unless told otherwise.
inline constexpr std::uint16_t rigctldDefaultPort = 4532;
inline constexpr std::uint16_t flrigDefaultPort = 12345;

struct RadioSettings {
  RadioBackend backend = RadioBackend::None;
  std::wstring host = L"127.0.0.1";         // rigctld or FLrig
  std::uint16_t port = rigctldDefaultPort;  // rigctld or FLrig TCP port, 1..65535
  int rig = 1;                              // OmniRig rig, 1 or 2
  std::uint16_t n1mmPort = 12060;           // UDP port of the N1MM radio broadcasts, 1..65535
  int n1mmRadio = 1;                        // N1MM radio number whose frequency is used, 1 or 2

  bool operator==(const RadioSettings&) const = default;
};

struct SdrConsoleSettings {
  std::wstring host = L"127.0.0.1";  // host running the Data Repeater
  std::uint16_t port = 50050;        // Data Repeater TCP port, 1..65535
  std::uint16_t listener = 50051;    // local UDP port for I/Q and frequency updates, 1..65535
  std::wstring dllPath;              // SDRRepeater.dll; empty = find it automatically

  bool operator==(const SdrConsoleSettings&) const = default;
};

// A TCI server, wherever one is connected to.
struct TciEndpoint {
  std::string host = "127.0.0.1";  // UTF-8 name or address as typed
  std::uint16_t port = 40001;

  bool operator==(const TciEndpoint&) const = default;
};

// The TCI receiver connection; usable wherever a TciEndpoint is expected.
struct TciSettings : TciEndpoint {
  int receiver = 0;          // TCI receiver that supplies the stream, 0 or 1
  int afSampleRate = 48000;  // one of tciAfSampleRates
  int iqSampleRate = 48000;  // one of tciIqSampleRates

  bool operator==(const TciSettings&) const = default;
};

// Station identity, all UTF-8.
struct OperatorSettings {
  std::string callsign;  // kept normalised (normalizeCall)
  std::string name;      // operator's first name for the telnet greeting
  std::string qth;       // station location for the greeting
  std::string grid;      // Maidenhead locator for the greeting

  bool operator==(const OperatorSettings&) const = default;
};

// Telnet cluster server and spot outputs; texts are UTF-8.
struct NetworkSettings {
  bool telnet = false;
  bool requirePassword = false;
  bool cqOnly = false;        // only spots marked CQ are published
  bool commands = false;      // DOVUZIR/ commands accepted from telnet clients
  bool restrictUser = false;  // DOVUZIR/ commands only from commandUser
  int port = 7300;            // telnet TCP port, 1..65535
  std::string bindAddress = "127.0.0.1";
  std::string password;
  std::string commandUser;
  bool spectrum = false;  // N1MM spectrum datagrams are sent
  std::string spectrumName = "Kestrune";
  std::string destination = "127.0.0.1";
  int destinationPort = 13064;     // UDP, 1..65535
  bool tciSpots = false;           // decoded spots also go to a TCI server
  bool tciSpotUseReceiver = true;  // over the receiver's own TCI connection
  TciEndpoint tciSpotEndpoint;     // used when tciSpotUseReceiver is false

  bool operator==(const NetworkSettings&) const = default;
};

struct CallsSettings {
  ValidationLevel validation = ValidationLevel::Normal;
  std::wstring masterFile;    // the user's callsign list (.dta, .scp or text); empty = none
  bool loggerColors = false;  // labels coloured by logger status instead of confidence
  int holdSeconds = 60;       // callsign window hold time, 1..3600 s

  bool operator==(const CallsSettings&) const = default;
};

struct MiscSettings {
  int region = 1;        // IARU region of the CW segment plan, 1..3
  int maxDecoders = 32;  // simultaneous decoder channels, 1..128
  bool cwOnly = false;   // decode only inside the region's CW segments when the dial is known
  bool adaptive = true;  // decoder count also follows the processor's thread count
  bool disableAnimation = false;
  std::string language = "system";  // "system", "en" or "zh_CN"

  bool operator==(const MiscSettings&) const = default;
};

struct AppSettings {
  ReceiverMode mode = ReceiverMode::Audio;
  std::wstring inputName;  // sound-card input display name; empty = default input
  AudioSource audioSource = AudioSource::RecordingDevice;
  std::wstring playbackId;           // playback device captured by desktop loopback
  std::wstring playbackApplication;  // executable path of the application captured
  int sampleRate = 48000;            // one of audioSampleRates; also the I/Q span of every I/Q mode
  RadioSettings radio;
  SdrConsoleSettings sdrConsole;
  TciSettings tci;
  int pitch = 600;             // Hz of the CW note at the dial, 0..3000; 0 = SSB at carrier
  int filterBandwidth = 0;     // Hz around the pitch; 0 = full audio range, else 200..2900
  bool lowerSideband = false;  // the CW signal lies below the dial frequency
  RadioHz centerHz = 0;        // Hz at the IF centre; 0 = follow the CAT dial
  OperatorSettings station;
  NetworkSettings network;
  CallsSettings calls;
  MiscSettings misc;

  bool operator==(const AppSettings&) const = default;
};

// A band of baseband offsets in Hz (audio Hz, or signed Hz from the I/Q centre); hi is
// exclusive where the band is used as a range; step is the spacing of scale labels.
struct ReceiverBand {
  int lo = 0;
  int hi = 0;
  int step = 0;

  bool operator==(const ReceiverBand&) const = default;
};

// The band of a receiver's audio output and its label step, in Hz.
inline constexpr ReceiverBand audioReceiverBand{100, 3000, 500};

}  // namespace kestrune
