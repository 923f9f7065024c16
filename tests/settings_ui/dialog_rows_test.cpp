// The settings dialog's dependent rows, choice handlers, buttons and device lists.
#include <fstream>

#include <gtest/gtest.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialog_harness.h"
#include "gui_test.h"
#include "settings_ui/dependent_rows.h"

namespace kestrune::test {
namespace {

// Shown with its row label, which must follow it.
void expectRow(wxDialog& dialog, const wxString& name, bool shown, const std::string& where,
               std::size_t index = 0) {
  // Looks up the control by name and index and checks that its shown state matches. The label is
  // checked only when rowLabel finds one, so controls outside a flex grid are checked alone.
  wxWindow& control = named(dialog, name, index);
  EXPECT_EQ(control.IsShown(), shown) << name << " " << where;
  if (wxWindow* label = rowLabel(control)) {
    EXPECT_EQ(label->IsShown(), shown) << "label of " << name << " " << where;
  }
}

// Hints are static texts named by their own text, so the text itself is the lookup name.
void expectHint(wxDialog& dialog, const wxString& text, bool shown, const std::string& where) {
  EXPECT_EQ(named(dialog, text).IsShown(), shown) << text << " " << where;
}

TEST(SettingsDialog, RowsFollowModeSourceAndBackend) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    // Walks all 5 × 3 × 5 = 75 combinations of mode, source and backend. Each row is compared
    // against radioRowsFor, audioRowsFor and catRowsFor, so the dialog's visibility must agree
    // with those functions in every case.
    for (const ReceiverMode mode :
         {ReceiverMode::Audio, ReceiverMode::SdrIq, ReceiverMode::SdrConsole,
          ReceiverMode::TciAudio, ReceiverMode::TciIq}) {
      for (const AudioSource source : {AudioSource::RecordingDevice, AudioSource::DesktopPlayback,
                                       AudioSource::ApplicationPlayback}) {
        for (const RadioBackend backend :
             {RadioBackend::None, RadioBackend::Rigctld, RadioBackend::Flrig, RadioBackend::OmniRig,
              RadioBackend::N1mmUdp}) {
          // For backend and source, the choice index equals the enum value; the Mode choice is
          // ordered by modeValues, so its entry comes from modeEntry.
          choose(namedAs<wxChoice>(dialog, "Control backend"), static_cast<int>(backend));
          choose(namedAs<wxChoice>(dialog, "Capture from"), static_cast<int>(source));
          choose(namedAs<wxChoice>(dialog, "Mode"), modeEntry(mode));
          const std::string where = "in mode " + std::to_string(static_cast<int>(mode)) +
                                    ", source " + std::to_string(static_cast<int>(source)) +
                                    ", backend " + std::to_string(static_cast<int>(backend));
          // Radio rows depend on the mode alone, whatever source and backend were picked.
          const RadioRows radio = radioRowsFor(mode);
          expectRow(dialog, "Mode", true, where);
          for (const char* name :
               {"CW pitch (Hz)", "Filter bandwidth (Hz, 0 = full)", "CW sideband"}) {
            expectRow(dialog, name, radio.audioFilter, where);
          }
          expectRow(dialog, "I/Q center frequency (Hz)", radio.center, where);
          expectHint(dialog,
                     "Leave the center frequency blank to follow the radio's CAT dial frequency.",
                     radio.center, where);
          for (const char* name : {"TCI host", "TCI port", "TCI receiver"}) {
            expectRow(dialog, name, radio.tciConnection, where);
          }
          // Two rows share the name "TCI sample rate": index 0 follows the audio-rate flag and
          // index 1 follows the I/Q-rate flag.
          expectRow(dialog, "TCI sample rate", radio.tciAudioRate, where, 0);
          expectRow(dialog, "TCI sample rate", radio.tciIqRate, where, 1);
          for (const char* name : {"SDRRepeater.dll", "Data Repeater host",
                                   "Data Repeater TCP port", "Local UDP listener port"}) {
            expectRow(dialog, name, radio.sdrConsole, where);
          }
          expectHint(dialog,
                     "Start the Data Repeater in SDR Console. To tune from Kestrune, configure the "
                     "CAT tab.",
                     radio.sdrConsole, where);

          // Audio rows depend on both mode and source; playbackApplication also governs the volume
          // hint below.
          const AudioRows audio = audioRowsFor(mode, source);
          expectRow(dialog, "Sample rate", audio.sampleRate, where);
          expectRow(dialog, "Capture from", audio.captureFrom, where);
          expectRow(dialog, "Input device", audio.inputDevice, where);
          expectRow(dialog, "Playback device", audio.playbackDevice, where);
          expectRow(dialog, "Playback application", audio.playbackApplication, where);
          expectHint(dialog,
                     "Use mono audio for a 3 kHz radio, or stereo audio carrying I and Q for SDR "
                     "I/Q (IF).",
                     audio.audioNote, where);
          expectHint(dialog,
                     "For silent playback, mute the speakers and leave the selected application "
                     "unmuted in Volume Mixer.",
                     audio.playbackApplication, where);

          // CAT rows depend on mode and backend; the Test button's enabled state comes from these
          // rows too.
          const CatRows cat = catRowsFor(mode, backend);
          expectRow(dialog, "Control backend", cat.backend, where);
          expectRow(dialog, "Host", cat.hostAndPort, where);
          expectRow(dialog, "Port", cat.hostAndPort, where);
          expectRow(dialog, "OmniRig rig", cat.omniRig, where);
          expectRow(dialog, "N1MM UDP listen port", cat.n1mm, where);
          expectRow(dialog, "N1MM radio", cat.n1mm, where);
          expectHint(dialog,
                     "In N1MM Logger+, enable Radio on the Broadcast Data tab and send it to this "
                     "computer and port.",
                     cat.n1mm, where);
          expectRow(dialog, "Test", cat.testShown, where);
          // The Test button can be shown yet disabled, so its enabled state is checked apart from
          // its visibility.
          EXPECT_EQ(named(dialog, "Test").IsEnabled(), cat.testEnabled) << where;
          expectHint(dialog,
                     "CAT controls the dial. Data Repeater supplies the I/Q center frequency.",
                     cat.sdrConsoleNote, where);
          expectHint(dialog, "TCI controls VFO A. TCI I/Q uses the DDS frequency as its center.",
                     cat.tciNote, where);
        }
      }
    }
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
}

TEST(SettingsDialog, ATciIqDialogShowsOnlyTheTciRows) {
  AppSettings settings;
  settings.mode = ReceiverMode::TciIq;
  settings.sampleRate = 44100;
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    // In TCI I/Q mode the Sample rate choice holds no entries at all.
    EXPECT_EQ(namedAs<wxChoice>(dialog, "Sample rate").GetCount(), 0u);
    for (int page = 0; page < 3; ++page) {
      showPage(dialog, page);
      photograph(dialog, "settings_tci_iq_page_" + std::to_string(page));
    }
    choose(namedAs<wxChoice>(dialog, "Mode"), modeEntry(ReceiverMode::Audio));
    auto& rate = namedAs<wxChoice>(dialog, "Sample rate");
    // Switching to audio mode fills 13 rates and selects the saved 44100.
    EXPECT_EQ(rate.GetCount(), 13u);
    EXPECT_EQ(rate.GetStringSelection(), "44100 Hz");
    // Selects the first entry, 8000 Hz; the mode changes that follow must not reset it, and OK
    // must save 8000 with mode SdrIq.
    rate.SetSelection(0);
    choose(namedAs<wxChoice>(dialog, "Mode"), modeEntry(ReceiverMode::TciAudio));
    choose(namedAs<wxChoice>(dialog, "Mode"), modeEntry(ReceiverMode::SdrIq));
    EXPECT_EQ(rate.GetStringSelection(), "8000 Hz") << "later mode changes keep the user's pick";
    pressOk(dialog);
  });
  harness.run(settings);
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  EXPECT_EQ(harness.recorder.applied[0].sampleRate, 8000);
  EXPECT_EQ(harness.recorder.applied[0].mode, ReceiverMode::SdrIq);
}

TEST(SettingsDialog, NetworkOptionsAreDisabledNotHidden) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    const std::vector<const char*> switches = {"Enable Telnet server",
                                               "Require a password",
                                               "Enable DOVUZIR commands",
                                               "Restrict commands to one callsign",
                                               "Send spectrum data to N1MM Logger+",
                                               "Send spots directly over TCI",
                                               "Use receiver's TCI connection"};
    // Tries all 2^7 = 128 on/off combinations of the seven boxes: bit i of mask drives switch i.
    // For example, mask 5 (binary 101) ticks Telnet and commands only.
    for (unsigned mask = 0; mask < (1u << switches.size()); ++mask) {
      NetworkSwitches s;
      // In the same order as switches, so fields[i] mirrors the box ticked at position i.
      bool* fields[] = {&s.telnet,   &s.requirePassword, &s.commands,          &s.restrictUser,
                        &s.spectrum, &s.tciSpots,        &s.tciSpotUseReceiver};
      for (std::size_t i = 0; i < switches.size(); ++i) {
        *fields[i] = (mask >> i) & 1u;
        tick(namedAs<wxCheckBox>(dialog, switches[i]), *fields[i]);
      }
      // The expected enables come from networkEnablesFor, so the dialog and that function must
      // agree for every mask.
      const NetworkEnables e = networkEnablesFor(s);
      // Some switches are gated themselves: "Require a password" by the listen enable, and the two
      // command switches by e.commands and e.restrictUser. The others and "Test connection" stay
      // enabled.
      const std::vector<std::pair<const char*, bool>> expected = {
          {"Listen address (IPv4)", e.listenAddress},
          {"Telnet port", e.listenAddress},
          {"Require a password", e.listenAddress},
          {"Password", e.password},
          {"Send only CQ spots", e.cqOnly},
          {"TCI spot host", e.spotEndpoint},
          {"TCI spot port", e.spotEndpoint},
          {"Enable DOVUZIR commands", e.commands},
          {"Restrict commands to one callsign", e.restrictUser},
          {"Authorized callsign", e.commandUser},
          {"Source name", e.spectrumRows},
          {"Destination address (IPv4)", e.spectrumRows},
          {"Destination port", e.spectrumRows},
          {"Enable Telnet server", true},
          {"Send spots directly over TCI", true},
          {"Use receiver's TCI connection", true},
          {"Test connection", true},
          {"Send spectrum data to N1MM Logger+", true}};
      // Whatever the enables are, every listed control stays shown.
      for (const auto& [name, enabled] : expected) {
        wxWindow& control = named(dialog, name);
        EXPECT_EQ(control.IsEnabled(), enabled) << name << " with switches " << mask;
        EXPECT_TRUE(control.IsShown()) << name;
      }
    }
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
}

TEST(SettingsDialog, BackendChangeSwapsTheDefaultPorts) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    auto& backend = namedAs<wxChoice>(dialog, "Control backend");
    auto& port = namedAs<wxSpinCtrl>(dialog, "Port");
    // Backend 1 defaults to port 4532 and backend 2 to 12345; a default port is swapped for the
    // other backend's default.
    choose(backend, 1);
    EXPECT_EQ(port.GetValue(), 4532);
    choose(backend, 2);
    EXPECT_EQ(port.GetValue(), 12345);
    choose(backend, 1);
    EXPECT_EQ(port.GetValue(), 4532);
    // A port the user changed, here 4533, is kept across a backend change.
    port.SetValue(4533);
    choose(backend, 2);
    EXPECT_EQ(port.GetValue(), 4533);
    port.SetValue(4532);
    // Passing through backends 3 and 4 leaves 4532 untouched.
    choose(backend, 3);
    choose(backend, 4);
    EXPECT_EQ(port.GetValue(), 4532);
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
}

TEST(SettingsDialog, AutoDetectClearsThePathAndOnlyReportsWhatItFound) {
  AppSettings settings;
  settings.mode = ReceiverMode::SdrConsole;
  DialogHarness harness;
  const auto dll = harness.dataFolder.path() / "SDRRepeater.dll";
  // Writes a placeholder file so the saved path points at a real file and the picker starts
  // filled.
  std::ofstream(dll) << "test double";
  settings.sdrConsole.dllPath = wxString::FromUTF8(dll.string()).ToStdWstring();
  harness.script.then([&harness](wxDialog& dialog) {
    auto& picker = namedAs<wxFilePickerCtrl>(dialog, "SDRRepeater.dll picker");
    EXPECT_FALSE(picker.GetPath().empty());
    // detectedRepeater is empty, so this click finds nothing and shows the not-found box; the path
    // is cleared anyway.
    click(namedAs<wxButton>(dialog, "Auto-detect"));
    EXPECT_TRUE(picker.GetPath().empty());
    // The second detection finds a path; it is only reported in an information box and is never
    // put into the picker.
    harness.recorder.detectedRepeater = L"/opt/SDR Console/SDRRepeater.dll";
    click(namedAs<wxButton>(dialog, "Auto-detect"));
    EXPECT_TRUE(picker.GetPath().empty()) << "a found path is never stored";
    pressOk(dialog);
  });
  harness.run(settings);
  // Two message boxes were recorded, one for each click, in order.
  ASSERT_EQ(harness.script.boxes().size(), 2u);
  EXPECT_EQ(harness.script.boxes()[0].title, "Auto-detect");
  EXPECT_EQ(harness.script.boxes()[0].message,
            "Could not find SDRRepeater.dll. Start SDR Console and try again, or select the DLL "
            "manually.");
  EXPECT_TRUE(harness.script.boxes()[0].style & wxICON_EXCLAMATION);
  EXPECT_EQ(harness.script.boxes()[1].message,
            "Found SDRRepeater.dll at\n/opt/SDR Console/SDRRepeater.dll");
  EXPECT_TRUE(harness.script.boxes()[1].style & wxICON_INFORMATION);
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  // OK saves the cleared path, not the original one or the detected one.
  EXPECT_TRUE(harness.recorder.applied[0].sdrConsole.dllPath.empty());
}

TEST(SettingsDialog, ButtonsHandTheirWorkToTheActions) {
  DialogHarness harness;
  // The CAT hook calls focusHost, which is checked below by focus landing on Host.
  harness.recorder.onCatTest = [](const std::function<void()>& focusHost) { focusHost(); };
  harness.recorder.onScpUpdate = [](const wxString& path,
                                    const std::function<void()>& showScpStatus) {
    // Writes a one-call list at the path the dialog passed, then has the dialog refresh its status
    // label.
    std::ofstream(path.utf8_string()) << "DL1ABC\n";
    showScpStatus();
  };
  harness.script.then([](wxDialog& dialog) {
    auto& status = namedAs<wxStaticText>(dialog, "Super Check Partial status");
    EXPECT_EQ(status.GetLabel(), "Not downloaded");
    // Index 2 selects the backend whose default port is 12345, as the expected settings below
    // show.
    choose(namedAs<wxChoice>(dialog, "Control backend"), 2);
    // The surrounding spaces must be trimmed in the settings the CAT test receives.
    namedAs<wxTextCtrl>(dialog, "Host").SetValue("  flrig.local ");
    namedAs<wxChoice>(dialog, "N1MM radio").SetSelection(1);
    click(namedAs<wxButton>(dialog, "Test"));
    EXPECT_EQ(wxWindow::FindFocus(), &named(dialog, "Host"));

    namedAs<wxTextCtrl>(dialog, "TCI host").SetValue(" sunsdr ");
    namedAs<wxSpinCtrl>(dialog, "TCI port").SetValue(40005);
    // With the receiver's connection ticked, the test uses the TCI host and port; unticked, it
    // uses the spot host and port. Both are trimmed.
    tick(namedAs<wxCheckBox>(dialog, "Use receiver's TCI connection"), true);
    click(namedAs<wxButton>(dialog, "Test connection"));
    tick(namedAs<wxCheckBox>(dialog, "Use receiver's TCI connection"), false);
    namedAs<wxTextCtrl>(dialog, "TCI spot host").SetValue("spots ");
    namedAs<wxSpinCtrl>(dialog, "TCI spot port").SetValue(40009);
    click(namedAs<wxButton>(dialog, "Test connection"));

    click(namedAs<wxButton>(dialog, "Update"));
    EXPECT_TRUE(status.GetLabel().StartsWith("Updated: ")) << status.GetLabel();
    showPage(dialog, 6);
    photograph(dialog, "settings_calls_after_update");
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
  // The same settings must reach both the CAT test and the release, because the harness's catTest
  // action releases exactly what it tested.
  const RadioSettings flrig{RadioBackend::Flrig, L"flrig.local", 12345, 1, 12060, 2};
  ASSERT_EQ(harness.recorder.catTests.size(), 1u);
  EXPECT_EQ(harness.recorder.catTests[0], flrig);
  ASSERT_EQ(harness.recorder.released.size(), 1u);
  EXPECT_EQ(harness.recorder.released[0], flrig);
  ASSERT_EQ(harness.recorder.spotTests.size(), 2u);
  EXPECT_EQ(harness.recorder.spotTests[0], (TciEndpoint{"sunsdr", 40005}));
  EXPECT_EQ(harness.recorder.spotTests[1], (TciEndpoint{"spots", 40009}));
  EXPECT_EQ(harness.recorder.scpUpdates, 1);
  EXPECT_EQ(harness.recorder.callListsChanged, 1)
      << "the new list counts even when the dialog is cancelled";
  // Cancel applies nothing, even though actions ran and the call list changed.
  EXPECT_TRUE(harness.recorder.applied.empty());
}

// Returns every string of a choice in order, for comparing whole lists.
std::vector<wxString> entries(const wxChoice& choice) {
  std::vector<wxString> all;
  for (unsigned i = 0; i < choice.GetCount(); ++i) all.push_back(choice.GetString(i));
  return all;
}

// Both listing functions throw, so those two lists hold only their default entry plus the saved
// choice that is gone. The application list still comes from fixedDevices and marks the saved one
// as closed.
TEST(SettingsDialog, DeviceListsKeepSavedChoicesThatAreGone) {
  AppSettings settings;
  settings.inputName = L"ALSA: unplugged";
  settings.playbackId = L"alsa_output.gone";
  settings.playbackApplication = L"/usr/bin/gone";
  settings.audioSource = AudioSource::DesktopPlayback;
  DialogHarness harness;
  harness.devices.inputs = []() -> std::vector<AudioInput> {
    throw std::runtime_error("PortAudio failed to start.");
  };
  harness.devices.playbackDevices = []() -> std::vector<PlaybackDevice> {
    throw std::runtime_error(
        "Could not list playback devices (PulseAudio error 6: Connection refused).");
  };
  harness.script.then([](wxDialog& dialog) {
    EXPECT_EQ(entries(namedAs<wxChoice>(dialog, "Input device")),
              (std::vector<wxString>{"Default recording device", "ALSA: unplugged"}));
    EXPECT_EQ(entries(namedAs<wxChoice>(dialog, "Playback device")),
              (std::vector<wxString>{"Default playback device",
                                     "Previously selected playback device (unavailable)"}));
    EXPECT_EQ(entries(namedAs<wxChoice>(dialog, "Playback application")),
              (std::vector<wxString>{"Select a running application", "fldigi", "/opt/a/player",
                                     "/opt/b/player", "/usr/bin/gone (closed)"}));
    // With desktop playback as the source, only the playback error shows; the input error appears
    // once the recording device is picked.
    expectHint(dialog, "Could not list playback devices (PulseAudio error 6: Connection refused).",
               true, "source 1");
    expectHint(dialog, "PortAudio failed to start.", false, "source 1");
    showPage(dialog, 1);
    photograph(dialog, "settings_audio_devices_gone");
    choose(namedAs<wxChoice>(dialog, "Capture from"), 0);
    expectHint(dialog, "PortAudio failed to start.", true, "source 0");
    // Switches back to desktop playback, so OK must save exactly the settings given, including the
    // missing devices.
    choose(namedAs<wxChoice>(dialog, "Capture from"), 1);
    pressOk(dialog);
  });
  harness.run(settings);
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  EXPECT_EQ(harness.recorder.applied[0], settings);
}

TEST(SettingsDialog, WithoutAnyPlaybackCaptureThereIsNoCaptureFromRow) {
  AppSettings settings;
  settings.audioSource = AudioSource::RecordingDevice;
  settings.playbackId = L"kept";
  {
    DialogHarness harness;
    // With neither capture kind available and recording as the source, the three playback rows are
    // never created, yet the saved playbackId must survive OK.
    harness.devices.desktopAvailable = [] { return false; };
    harness.devices.applicationAvailable = [] { return false; };
    harness.script.then([](wxDialog& dialog) {
      EXPECT_TRUE(windowsNamed(dialog, "Capture from").empty());
      EXPECT_TRUE(windowsNamed(dialog, "Playback device").empty());
      EXPECT_TRUE(windowsNamed(dialog, "Playback application").empty());
      expectRow(dialog, "Input device", true, "");
      pressOk(dialog);
    });
    harness.run(settings);
    ASSERT_EQ(harness.recorder.applied.size(), 1u);
    EXPECT_EQ(harness.recorder.applied[0], settings);
  }

  // One script at a time answers the dialogs.
  settings.audioSource = AudioSource::DesktopPlayback;
  // A saved source that is unavailable is still listed, marked unavailable, and OK keeps it.
  DialogHarness unavailable;
  unavailable.devices.desktopAvailable = [] { return false; };
  unavailable.devices.applicationAvailable = [] { return false; };
  unavailable.script.then([](wxDialog& dialog) {
    EXPECT_EQ(entries(namedAs<wxChoice>(dialog, "Capture from")),
              (std::vector<wxString>{"Recording device", "Desktop playback (unavailable)"}));
    pressOk(dialog);
  });
  unavailable.run(settings);
  ASSERT_EQ(unavailable.recorder.applied.size(), 1u);
  EXPECT_EQ(unavailable.recorder.applied[0].audioSource, AudioSource::DesktopPlayback);
}

}  // namespace
}  // namespace kestrune::test
