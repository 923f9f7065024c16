/*
 * Builds the Audio page's controls from the saved settings and the injected device sources, and
 * returns them in an AudioControls for reading later. Whether desktop and application capture are
 * available is asked once, and that decides which choices are created at all. The sample-rate
 * choice starts empty with nothing selected. The hints are added only after every choice has been
 * made.
 */
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "settings_ui/settings_controls.h"

namespace kestrune {

AudioControls buildAudioPage(Page& page, const AppSettings& current,
                             const AudioDeviceSources& devices) {
  AudioControls c;
  const bool desktop = devices.desktopAvailable();
  const bool application = devices.applicationAvailable();
  page.section(wxTRANSLATE("Audio source"));

  c.sources = captureSources(desktop, application, current.audioSource);
  // A single entry leaves nothing to choose, so no "Capture from" choice is created;
  // readAudioDraft then leaves the source unset.
  if (c.sources.entries.size() > 1) {
    c.captureFrom =
        page.choice(wxTRANSLATE("Capture from"), c.sources.entries, c.sources.selection);
  }
  c.inputs = inputList(devices.inputs, current.inputName);
  c.inputDevice = page.choice(wxTRANSLATE("Input device"), c.inputs.entries, c.inputs.selection);
  // The playback and application lists are built only when their kind of capture is available.
  // Otherwise their controls are not created and their lists keep their defaults, with no error.
  if (desktop) {
    c.playbacks = playbackList(devices.playbackDevices, current.playbackId);
    c.playbackDevice =
        page.choice(wxTRANSLATE("Playback device"), c.playbacks.entries, c.playbacks.selection);
  }
  if (application) {
    c.applications = applicationList(devices.applications, current.playbackApplication);
    c.playbackApplication = page.choice(wxTRANSLATE("Playback application"), c.applications.entries,
                                        c.applications.selection);
  }
  c.sampleRate = page.choice(wxTRANSLATE("Sample rate"), {}, wxNOT_FOUND);

  c.audioNote =
      page.hint(wxTRANSLATE("Use mono audio for a 3 kHz radio, or stereo audio carrying I "
                            "and Q for SDR I/Q (IF)."));
  if (c.inputs.error) c.inputNote = page.hint(*c.inputs.error);
  if (c.playbacks.error) c.playbackNote = page.hint(*c.playbacks.error);
  // This tests the control rather than the flag. The application hint shows the listing error when
  // there was one, and otherwise the muting advice.
  if (c.playbackApplication != nullptr) {
    c.applicationNote = page.hint(c.applications.error.value_or(
        wxTRANSLATE("For silent playback, mute the speakers and leave the selected application "
                    "unmuted in Volume Mixer.")));
  }
  return c;
}

}  // namespace kestrune
