#include "desktop_audio/desktop_audio.h"

#include "app_info/catalogue_key.h"

#include "desktop_audio/audio_failure.h"
#include "desktop_audio/loopback_capture.h"
#include "desktop_audio/wide_from_utf8.h"

#include <pulse/def.h>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::wstring_view unnamedDevice = L"Playback device";
constexpr int stereo = 2;

PulseConnection connectToServer() {
  PulseConnection connection;
  requireAudio(connection.create(audioClientName), "Could not initialize PulseAudio");
  requireAudio(connection.connect(serverWait), "Could not open the PulseAudio device list");
  return connection;
}

constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr char32_t firstSurrogate = 0xD800;
constexpr char32_t lastSurrogate = 0xDFFF;
// UTF-8: the largest value each sequence length holds, the lead byte's marker bits, and the six
// value bits of each continuation byte.
constexpr char32_t oneByteLimit = 0x7F;
constexpr char32_t twoByteLimit = 0x7FF;
constexpr char32_t threeByteLimit = 0xFFFF;
constexpr unsigned char twoByteLead = 0xC0;
constexpr unsigned char threeByteLead = 0xE0;
constexpr unsigned char fourByteLead = 0xF0;
constexpr unsigned char continuationMarker = 0x80;
constexpr int continuationBits = 6;
constexpr char32_t continuationMask = 0x3F;

// Sink names are UTF-8; nullopt for text that is no sequence of Unicode scalar values or holds a
// NUL.
std::optional<std::string> sinkNameFrom(std::wstring_view text) {
  std::string name;
  const auto put = [&name](char32_t bits) { name.push_back(static_cast<char>(bits)); };
  const auto continuation = [](char32_t value, int shift) {
    return continuationMarker | ((value >> shift) & continuationMask);
  };
  for (const wchar_t c : text) {
    const auto value = static_cast<char32_t>(c);
    if (value == 0 || value > lastCodePoint ||
        (value >= firstSurrogate && value <= lastSurrogate)) {
      return std::nullopt;
    }
    if (value <= oneByteLimit) {
      put(value);
    } else if (value <= twoByteLimit) {
      put(twoByteLead | (value >> continuationBits));
      put(continuation(value, 0));
    } else if (value <= threeByteLimit) {
      put(threeByteLead | (value >> (2 * continuationBits)));
      put(continuation(value, continuationBits));
      put(continuation(value, 0));
    } else {
      put(fourByteLead | (value >> (3 * continuationBits)));
      put(continuation(value, 2 * continuationBits));
      put(continuation(value, continuationBits));
      put(continuation(value, 0));
    }
  }
  return name;
}

PulseSink playbackSink(PulseConnection& connection, const std::wstring& endpointId) {
  PulseSink sink;
  if (endpointId.empty()) {
    constexpr const char* noDefault = "No default playback device is available";
    std::string name;
    requireAudio(connection.defaultSinkName(name, serverWait), noDefault);
    if (name.empty()) failAudio(PA_ERR_NOENTITY, noDefault);
    requireAudio(connection.sinkByName(name, sink, serverWait), noDefault);
    return sink;
  }
  constexpr const char* unavailable = "The selected playback device is unavailable";
  const std::optional<std::string> name = sinkNameFrom(endpointId);
  if (!name) failAudio(PA_ERR_NOENTITY, unavailable);
  requireAudio(connection.sinkByName(*name, sink, serverWait), unavailable);
  return sink;
}

}  // namespace

std::unique_ptr<DesktopAudioCapture> openDesktopAudio(const std::wstring& endpointId,
                                                      int sampleRate, int channels) {
  const LoopbackFormat format{
      .sampleRate = sampleRate, .channels = channels, .captureChannels = channels};
  PulseConnection connection = connectToServer();
  const PulseSink sink = playbackSink(connection, endpointId);
  PulseRecordStream stream;
  requireAudio(stream.create(connection, sampleRate, channels),
               "Could not open the selected playback device");
  if (channels == stereo && sink.channels != stereo) {
    throw std::runtime_error(
        N_("SDR I/Q (IF) loopback requires a stereo playback device carrying I and Q."));
  }
  requireAudio(stream.connect(sink.monitorSource, fragmentBytes(format)),
               "Could not initialize playback loopback");
  requireAudio(stream.waitReady(connection, serverWait), "Could not start desktop audio capture");
  return std::make_unique<LoopbackCapture>(std::move(connection), std::move(stream),
                                           ProcessExitWatch(), format,
                                           [] { return std::chrono::steady_clock::now(); });
}

std::vector<PlaybackDevice> desktopAudioOutputs() {
  PulseConnection connection = connectToServer();
  std::vector<PulseSink> sinks;
  requireAudio(connection.sinks(sinks, serverWait), "Could not list playback devices");
  std::vector<PlaybackDevice> devices;
  for (const PulseSink& sink : sinks) {
    devices.push_back(PlaybackDevice{.endpoint = wideFromUtf8(sink.name),
                                     .displayName = sink.description.empty()
                                                        ? std::wstring(unnamedDevice)
                                                        : wideFromUtf8(sink.description)});
  }
  return devices;
}

bool desktopAudioAvailable() { return true; }
