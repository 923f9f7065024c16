/*
 * Opens the SDR Console I/Q source in a fixed order: locate SDRRepeater.dll, check that the bridge
 * library is bound, then construct the capture, which connects through that bridge. Each failure
 * before construction throws a runtime_error carrying a catalogue-marked sentence for the user.
 * detectSdrConsoleRepeater runs the same search with default settings and returns the found path
 * as a wide string.
 */
#include "sdr_console/sdr_console.h"

#include "app_info/catalogue_key.h"

#include "sdr_console/repeater_bridge.h"
#include "sdr_console/repeater_search.h"
#include "sdr_console/sdr_console_capture.h"
#include "sdr_console/wide_path.h"

#include <stdexcept>

namespace kestrune {

std::unique_ptr<DesktopAudioCapture> openSdrConsole(const SdrConsoleSettings& settings,
                                                    SteadyNow clock) {
  const std::filesystem::path path = findRepeater(settings);
  if (path.empty())
    throw std::runtime_error(
        N_("Could not find SDRRepeater.dll. Start SDR Console and use Auto-detect on the Radio "
           "tab, or select the DLL manually."));
  if (!repeater().bound())
    throw std::runtime_error(
        N_("Could not load the Kestrune SDR Console bridge. Check that "
           "libKestruneSdrConsole.so is beside Kestrune."));
  return std::make_unique<SdrConsoleCapture>(path, settings, std::move(clock));
}

std::wstring detectSdrConsoleRepeater() {
  // Default settings: no configured path, so the automatic search always runs.
  return wideFromPath(findRepeater(SdrConsoleSettings{}));
}

}  // namespace kestrune
