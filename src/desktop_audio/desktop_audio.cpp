/*
 * Captures a whole playback device through PulseAudio by recording its sink's monitor source. An
 * empty endpoint id selects the server's default sink, and any other id is a sink name. The
 * captured channel count is the requested one. The capture is given an exit watch not tied to any
 * process. desktopAudioOutputs lists the sinks, and the sink names it returns are the ids
 * openDesktopAudio looks up.
 */
#include "desktop_audio/desktop_audio.h"

#include "app_info/catalogue_key.h"

#include "desktop_audio/audio_failure.h"
#include "desktop_audio/loopback_capture.h"
#include "platform/pulse_client.h"
#include "text/utf8_wide.h"

#include <pulse/def.h>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestrune {
namespace {

// Shown for a sink whose description is empty.
constexpr std::wstring_view unnamedDevice = L"Playback device";
constexpr int stereo = 2;

// The two steps throw different sentences, so a client that cannot start is told apart from a
// server that cannot be reached.
PulseConnection connectToServer() {
  PulseConnection connection;
  requireAudio(connection.create(audioClientName), N_("Could not initialize PulseAudio"));
  requireAudio(connection.connect(serverWait), N_("Could not open the PulseAudio device list"));
  return connection;
}

PulseSink playbackSink(PulseConnection& connection, const std::wstring& endpointId) {
  PulseSink sink;
  // An empty id means the default sink. A default name that comes back empty is reported as
  // PA_ERR_NOENTITY under the same sentence.
  if (endpointId.empty()) {
    constexpr const char* noDefault = N_("No default playback device is available");
    std::string name;
    requireAudio(connection.defaultSinkName(name, serverWait), noDefault);
    if (name.empty()) failAudio(PA_ERR_NOENTITY, noDefault);
    requireAudio(connection.sinkByName(name, sink, serverWait), noDefault);
    return sink;
  }
  constexpr const char* unavailable = N_("The selected playback device is unavailable");
  // Sink names are UTF-8 C strings.
  const std::optional<std::string> name = cStringUtf8FromWide(endpointId);
  // An id that cannot be converted fails as a missing entity, with the same message as a sink that
  // is not found.
  if (!name) failAudio(PA_ERR_NOENTITY, unavailable);
  requireAudio(connection.sinkByName(*name, sink, serverWait), unavailable);
  return sink;
}

}  // namespace

std::unique_ptr<DesktopAudioCapture> openDesktopAudio(const std::wstring& endpointId,
                                                      int sampleRate, int channels) {
  // Unlike application capture, nothing is mixed down: the device is recorded with exactly the
  // requested channels.
  const LoopbackFormat format{
      .sampleRate = sampleRate, .channels = channels, .captureChannels = channels};
  PulseConnection connection = connectToServer();
  const PulseSink sink = playbackSink(connection, endpointId);
  PulseRecordStream stream;
  requireAudio(stream.create(connection, sampleRate, channels),
               N_("Could not open the selected playback device"));
  if (channels == stereo && sink.channels != stereo) {
    throw std::runtime_error(
        N_("SDR I/Q (IF) loopback requires a stereo playback device carrying I and Q."));
  }
  requireAudio(stream.connect(sink.monitorSource, fragmentBytes(format)),
               N_("Could not initialize playback loopback"));
  // Any nonzero code, a timeout included, gives the same "could not start" sentence.
  requireAudio(stream.waitReady(connection, serverWait),
               N_("Could not start desktop audio capture"));
  return std::make_unique<LoopbackCapture>(
      std::make_unique<PulseCaptureStream>(std::move(connection), std::move(stream)),
      ProcessExitWatch(), format, [] { return std::chrono::steady_clock::now(); });
}

std::vector<PlaybackDevice> desktopAudioOutputs() {
  PulseConnection connection = connectToServer();
  std::vector<PulseSink> sinks;
  requireAudio(connection.sinks(sinks, serverWait), N_("Could not list playback devices"));
  std::vector<PlaybackDevice> devices;
  for (const PulseSink& sink : sinks) {
    // The endpoint is the sink's name, which playbackSink later passes back to sinkByName.
    devices.push_back(PlaybackDevice{.endpoint = wideFromUtf8(sink.name),
                                     .displayName = sink.description.empty()
                                                        ? std::wstring(unnamedDevice)
                                                        : wideFromUtf8(sink.description)});
  }
  return devices;
}

// Always true: a missing server shows up as an exception when devices are listed or opened.
bool desktopAudioAvailable() { return true; }

}  // namespace kestrune
