// The SDR Console source: I/Q from SDR Console's Data Repeater, reached through the bridge
// library beside the executable.
#pragma once

#include "platform/steady_clock.h"
#include "receiver_records/desktop_audio_capture.h"
#include "settings/app_settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestrune {

// Finds SDRRepeater.dll (the configured dllPath alone when one is set, else the automatic
// search), binds the bridge library and connects to the Data Repeater. Throws std::runtime_error
// with the sentence to show when the library is not found, the bridge or SDRRepeater.dll cannot
// be loaded, the connection fails or a stream is already open. `clock` is what the capture's
// no-data time-out reads; it is called on SDR Console's threads as well as on the caller's, so it
// must be safe to call from any thread.
std::unique_ptr<DesktopAudioCapture> openSdrConsole(
    const SdrConsoleSettings& settings,
    SteadyNow clock = [] { return std::chrono::steady_clock::now(); });

// The path of SDRRepeater.dll beside a running SDR Console, as the automatic search finds it
// (the configured path is never consulted); empty when none is found.
std::wstring detectSdrConsoleRepeater();

}  // namespace kestrune
