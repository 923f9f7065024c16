// What the desktop plays and what one application plays, captured from the sound server
// (PulseAudio, or PipeWire's PulseAudio server) as receiver input: 16-bit samples at the
// receiver's rate, one channel for audio or two for I/Q at an IF (I left, Q right). GUI thread
// only; every wait for the server is bounded.
#pragma once

#include "receiver_records/desktop_audio_capture.h"
#include "receiver_records/playback_device.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// Records what a playback device (a sink; empty `endpointId`: the default sink) plays, at
// `sampleRate` Hz with `channels` (1 or 2) per frame. Two channels need a stereo sink. Throws
// std::runtime_error with the user's message.
std::unique_ptr<DesktopAudioCapture> openDesktopAudio(const std::wstring& endpointId,
                                                      int sampleRate, int channels);

// The server's sinks in its own order, named by their descriptions. Throws std::runtime_error
// when the server cannot be reached or does not answer.
std::vector<PlaybackDevice> desktopAudioOutputs();

// Playback capture is always offered; opening reports an unreachable server.
bool desktopAudioAvailable();

// Whether a sound server is reachable now.
bool applicationAudioAvailable();

// The applications that play sound now, one entry per executable path, sorted by file name and
// then path. Never throws; empty when the server cannot be reached.
std::vector<PlaybackDevice> applicationAudioSources();

// Records only what the one running process of `executablePath` plays (the first of its
// playback streams), at `sampleRate` Hz with `channels` (1 or 2) per frame; reading fails once
// the process has ended. Throws std::runtime_error with the user's message.
std::unique_ptr<DesktopAudioCapture> openApplicationAudio(const std::wstring& executablePath,
                                                          int sampleRate, int channels);

}  // namespace kestrune
