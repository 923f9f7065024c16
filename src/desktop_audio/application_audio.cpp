/*
 * Captures the sound of one application from the PulseAudio server. Playing processes are found
 * from the server's sink inputs, minus this process. openApplicationAudio needs exactly one
 * process with the requested executable path. It watches that process for exit and checks its
 * executable again. It then records the sink's monitor source, limited to that process's sink
 * input. The connection, stream and exit watch move into a LoopbackCapture.
 */
#include "desktop_audio/application_list.h"

#include "app_info/catalogue_key.h"
#include "desktop_audio/audio_failure.h"
#include "desktop_audio/desktop_audio.h"
#include "desktop_audio/loopback_capture.h"
#include "platform/pulse_client.h"
#include "text/utf8_wide.h"
#include "platform/process_watch.h"

#include <pulse/def.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrune {
namespace {

// The server mixes an application's stream to stereo; mono is made here, as for a desktop stereo
// stream delivered as mono.
constexpr int applicationStreamChannels = 2;

constexpr const char* notPlaying =
    N_("Play sound in the selected playback application before starting capture.");
constexpr const char* activationFailed = N_("Could not activate application audio capture");

// Each call asks the server afresh, so the list reflects the streams playing at that moment.
std::vector<PlayingProcess> currentProcesses(PulseConnection& connection) {
  std::vector<PulseSinkInput> inputs;
  // A list that cannot be read counts as empty, as an application that plays nothing.
  if (connection.sinkInputs(inputs, serverWait) != PA_OK) return {};
  return playingProcesses(inputs, ::getpid(), processExecutable);
}

}  // namespace

// Only a probe: available means a client could be created and the server reached within
// serverWait.
bool applicationAudioAvailable() {
  PulseConnection connection;
  return connection.create(audioClientName) == PA_OK && connection.connect(serverWait) == PA_OK;
}

// No server gives an empty list rather than an error, as the dialog's list simply has nothing to
// offer.
std::vector<PlaybackDevice> applicationAudioSources() {
  PulseConnection connection;
  if (connection.create(audioClientName) != PA_OK || connection.connect(serverWait) != PA_OK) {
    return {};
  }
  return applicationEntries(currentProcesses(connection));
}

std::unique_ptr<DesktopAudioCapture> openApplicationAudio(const std::wstring& executablePath,
                                                          int sampleRate, int channels) {
  PulseConnection connection;
  requireAudio(connection.create(audioClientName), N_("Could not initialize PulseAudio"));
  if (connection.connect(serverWait) != PA_OK) {
    throw std::runtime_error(
        N_("Application audio capture requires a reachable PulseAudio server."));
  }

  // playingProcesses already merged streams by process id, so two matches here are two processes
  // of the same executable. Either could be meant, so capture is refused.
  std::optional<PlayingProcess> chosen;
  for (PlayingProcess& process : currentProcesses(connection)) {
    if (process.path != executablePath) continue;
    if (chosen) {
      throw std::runtime_error(
          N_("More than one instance of the selected application is running."));
    }
    chosen = std::move(process);
  }
  if (!chosen) throw std::runtime_error(notPlaying);

  ProcessExitWatch process;
  // The process may exit between listing and opening the watch; ended() turns that into the same
  // "not playing" message.
  if (!process.open(chosen->processId) || process.ended()) {
    throw std::runtime_error(notPlaying);
  }
  // Rereading the executable after the watch is open confirms the id still names a process running
  // the chosen path.
  const std::optional<std::string> path = processExecutable(chosen->processId);
  if (!path || wideFromUtf8(*path) != executablePath) {
    throw std::runtime_error(N_("The selected playback application changed. Start capture again."));
  }

  // The capture side is always two channels, because the server mixes the stream to stereo. A
  // request for one channel is mixed to mono downstream, and any other count fails with
  // PA_ERR_INVALID.
  const LoopbackFormat format{
      .sampleRate = sampleRate, .channels = channels, .captureChannels = applicationStreamChannels};
  if (channels != 1 && channels != applicationStreamChannels) {
    failAudio(PA_ERR_INVALID, activationFailed);
  }
  PulseSink sink;
  requireAudio(connection.sinkByIndex(chosen->sink, sink, serverWait), activationFailed);
  PulseRecordStream stream;
  requireAudio(stream.create(connection, sampleRate, applicationStreamChannels), activationFailed);
  // The stream is limited to the chosen sink input before it connects to the sink's monitor
  // source, so only that application's sound is recorded.
  requireAudio(stream.monitorSinkInput(chosen->sinkInput), activationFailed);
  requireAudio(stream.connect(sink.monitorSource, fragmentBytes(format)),
               N_("Could not initialize playback loopback"));
  const int started = stream.waitReady(connection, serverWait);
  // A timeout gets its own sentence. Any other nonzero code goes through requireAudio with the
  // activation message.
  if (started == PA_ERR_TIMEOUT) {
    throw std::runtime_error(N_("Timed out activating application audio capture."));
  }
  requireAudio(started, activationFailed);
  // The connection and stream move into the capture, which keeps them alive. The clock is passed
  // in as a function.
  return std::make_unique<LoopbackCapture>(
      std::make_unique<PulseCaptureStream>(std::move(connection), std::move(stream)),
      std::move(process), format, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace kestrune
