// The settings dialog's OK: the record handed to apply, the checks with their boxes and pages,
// the dialog shown again with the user's entries, and junk in every field.
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "dialog_harness.h"
#include "gui_test.h"
#include "settings_file_round_trip.h"

namespace kestrune::test {
namespace {

// A file that the "SDRRepeater.dll" picker accepts, in `folder`.
std::wstring repeaterDll(const std::filesystem::path& folder) {
  // The picker accepts only an existing file, so a small file is written into the scoped data
  // folder. The path then goes through UTF-8 into the wide string that the settings hold.
  const auto path = folder / "SDRRepeater.dll";
  std::ofstream(path) << "test double";
  return wxString::FromUTF8(path.string()).ToStdWstring();
}

// Builds records across the modes and all five CAT backends, plus entries that point at things
// which do not exist here: a gone DLL, an unplugged card, a closed application and a missing sink.
// The dialog must hand each record back unchanged when OK is pressed.
std::vector<std::pair<const char*, AppSettings>> shownRecords(const std::filesystem::path& folder) {
  std::vector<std::pair<const char*, AppSettings>> records;
  records.emplace_back("defaults", AppSettings{});

  AppSettings iq;
  iq.mode = ReceiverMode::SdrIq;
  iq.centerHz = 14'060'000;
  iq.sampleRate = 192000;
  iq.audioSource = AudioSource::DesktopPlayback;
  iq.playbackId = L"alsa_output.pci";
  iq.radio = RadioSettings{RadioBackend::Rigctld, L"shack-pi", 4533, 1, 12060, 1};
  iq.lowerSideband = true;
  records.emplace_back("SDR I/Q from a sink, rigctld", iq);

  AppSettings console;
  console.mode = ReceiverMode::SdrConsole;
  console.sdrConsole = SdrConsoleSettings{L"192.168.1.20", 50060, 50061, repeaterDll(folder)};
  console.radio = RadioSettings{RadioBackend::OmniRig, L"127.0.0.1", 4532, 2, 12060, 1};
  console.misc = MiscSettings{3, 128, true, false, true, "zh_CN"};
  records.emplace_back("SDR Console, OmniRig rig 2, region 3", console);

  // The same record as console, except that the DLL path names a file that does not exist; it must
  // still come back unchanged.
  AppSettings goneDll = console;
  goneDll.sdrConsole.dllPath = L"/nowhere/SDRRepeater.dll";
  records.emplace_back("SDR Console with a DLL that is gone", goneDll);

  AppSettings tciAudio;
  tciAudio.mode = ReceiverMode::TciAudio;
  tciAudio.tci.host = "sunsdr.local";
  tciAudio.tci.port = 40002;
  tciAudio.tci.receiver = 1;
  tciAudio.tci.afSampleRate = 12000;
  tciAudio.pitch = 700;
  tciAudio.filterBandwidth = 400;
  tciAudio.sampleRate = 11025;
  tciAudio.radio.backend = RadioBackend::Flrig;
  tciAudio.radio.port = 12345;
  // The password keeps its surrounding spaces, so OK without changes must not trim it.
  tciAudio.network = NetworkSettings{true,    true, true,      true,
                                     true,    7301, "0.0.0.0", " pass word ",
                                     "DK0XX", true, "Shack",   "192.168.1.5",
                                     13065,   true, false,     TciEndpoint{"spots.local", 40003}};
  records.emplace_back("TCI audio, FLrig, every network option", tciAudio);

  AppSettings tciIq;
  tciIq.mode = ReceiverMode::TciIq;
  tciIq.tci.iqSampleRate = 384000;
  tciIq.radio.backend = RadioBackend::N1mmUdp;
  tciIq.radio.n1mmPort = 12061;
  tciIq.radio.n1mmRadio = 2;
  tciIq.calls = CallsSettings{ValidationLevel::Paranoid, L"/home/op/calls.txt", true, 3600};
  // The operator name holds non-ASCII UTF-8 bytes, which must survive the trip through the text
  // field.
  tciIq.station = OperatorSettings{"DL1ABC", "J\xc3\xb6rg", "Berlin", "JO62QM"};
  records.emplace_back("TCI I/Q, N1MM radio 2, calls and station", tciIq);

  AppSettings application;
  application.audioSource = AudioSource::ApplicationPlayback;
  application.playbackApplication = L"/opt/b/player";
  application.inputName = L"ALSA: unplugged card";
  application.sampleRate = 8000;
  // The input name names no present device, and the sample rate of 8000 must still be kept.
  records.emplace_back("application playback, missing sound card", application);

  AppSettings closed;
  closed.audioSource = AudioSource::ApplicationPlayback;
  closed.playbackApplication = L"/usr/bin/gone";
  closed.playbackId = L"alsa_output.gone";
  closed.calls.validation = ValidationLevel::Minimal;
  closed.calls.masterFile = L"/nowhere/Master.dta";
  records.emplace_back("closed application, missing sink", closed);
  return records;
}

// For each record a fresh harness shows the dialog and presses OK at once. The outcome must be
// exactly one apply, equal to the record, and no message box.
TEST(SettingsDialog, OkWithoutChangesAppliesTheRecordShown) {
  const ScopedDataFolder files;
  for (const auto& [label, record] : shownRecords(files.path())) {
    DialogHarness harness;
    harness.script.then([](wxDialog& dialog) { pressOk(dialog); });
    harness.run(record);
    ASSERT_EQ(harness.recorder.applied.size(), 1u) << label;
    EXPECT_EQ(harness.recorder.applied.front(), record) << label;
    EXPECT_TRUE(harness.script.boxes().empty()) << label;
  }
}

// Text typed before Cancel must reach nothing: no apply, no call-list change and no release are
// recorded.
TEST(SettingsDialog, CancelCallsNothing) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    namedAs<wxTextCtrl>(dialog, "Callsign").SetValue("DL1ABC");
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
  EXPECT_TRUE(harness.recorder.applied.empty());
  EXPECT_EQ(harness.recorder.callListsChanged, 0);
  EXPECT_TRUE(harness.recorder.released.empty());
}

// One faulty entry: enter creates the fault, page is the notebook page that must be selected after
// OK, message is the text of the box, and stillThere checks that the entry survived.
struct BadEntry {
  const char* label;
  std::function<void(wxDialog&)> enter;
  int page;
  const char* message;
  std::function<void(wxDialog&)> stillThere;
};

std::vector<BadEntry> badEntries() {
  // Reads a named text field; the stillThere checks share this helper.
  const auto text = [](wxDialog& d, const char* name) {
    return namedAs<wxTextCtrl>(d, name).GetValue();
  };
  return {
      {"TCI audio without host",
       [](wxDialog& d) {
         choose(namedAs<wxChoice>(d, "Mode"), modeEntry(ReceiverMode::TciAudio));
         // A host made only of spaces counts as empty.
         namedAs<wxTextCtrl>(d, "TCI host").SetValue("   ");
       },
       0, "Enter the ExpertSDR TCI server host.",
       [text](wxDialog& d) { EXPECT_EQ(text(d, "TCI host"), "   "); }},
      {"SDR Console without host",
       [](wxDialog& d) {
         choose(namedAs<wxChoice>(d, "Mode"), modeEntry(ReceiverMode::SdrConsole));
         namedAs<wxTextCtrl>(d, "Data Repeater host").SetValue("");
       },
       0, "Enter the SDR Console Data Repeater host.",
       [](wxDialog& d) { EXPECT_EQ(namedAs<wxChoice>(d, "Mode").GetSelection(), 4); }},
      {"application playback without application",
       [](wxDialog& d) { choose(namedAs<wxChoice>(d, "Capture from"), 2); }, 1,
       "Select a playback application on the Audio tab.",
       [](wxDialog& d) { EXPECT_EQ(namedAs<wxChoice>(d, "Capture from").GetSelection(), 2); }},
      {"bandwidth 150",
       [](wxDialog& d) { namedAs<wxSpinCtrl>(d, "Filter bandwidth (Hz, 0 = full)").SetValue(150); },
       0, "Use a bandwidth of at least 200 Hz within the audio range, or 0 for full bandwidth.",
       [](wxDialog& d) {
         EXPECT_EQ(namedAs<wxSpinCtrl>(d, "Filter bandwidth (Hz, 0 = full)").GetValue(), 150);
       }},
      {"letters in the hidden centre field",
       [](wxDialog& d) { namedAs<wxTextCtrl>(d, "I/Q center frequency (Hz)").SetValue("7 MHz"); },
       0, "Enter an I/Q center frequency in hertz, up to 100 GHz, or leave it empty.",
       [text](wxDialog& d) { EXPECT_EQ(text(d, "I/Q center frequency (Hz)"), "7 MHz"); }},
      {"rigctld without host",
       [](wxDialog& d) {
         choose(namedAs<wxChoice>(d, "Control backend"), 1);
         // A space and a tab also count as no host.
         namedAs<wxTextCtrl>(d, "Host").SetValue(" \t");
       },
       2, "Enter the CAT server host.", [text](wxDialog& d) { EXPECT_EQ(text(d, "Host"), " \t"); }},
      {"implausible callsign",
       [](wxDialog& d) { namedAs<wxTextCtrl>(d, "Callsign").SetValue("Q1"); }, 4,
       "Enter a valid operator callsign or leave it empty.",
       [text](wxDialog& d) { EXPECT_EQ(text(d, "Callsign"), "Q1"); }},
      {"TCI spots to an endpoint without host",
       [](wxDialog& d) {
         // Direct TCI spots without the receiver's connection need their own endpoint, and its
         // host is then checked.
         tick(namedAs<wxCheckBox>(d, "Send spots directly over TCI"), true);
         tick(namedAs<wxCheckBox>(d, "Use receiver's TCI connection"), false);
         namedAs<wxTextCtrl>(d, "TCI spot host").SetValue(" ");
       },
       5, "Enter the TCI spot server host.",
       [](wxDialog& d) { EXPECT_EQ(wxWindow::FindFocus(), &named(d, "TCI spot host")); }},
  };
}

// Each entry runs in its own harness. The first step creates the fault and presses OK. The second
// step runs on the dialog shown again after the box: it checks the page and the kept entry, saves
// a picture, then cancels.
TEST(SettingsDialog, BadEntriesAreReportedOnTheirPageAndKeptForAnotherTry) {
  for (const BadEntry& entry : badEntries()) {
    DialogHarness harness;
    harness.script.then([&entry](wxDialog& dialog) {
      entry.enter(dialog);
      pressOk(dialog);
    });
    harness.script.then([&entry](wxDialog& dialog) {
      EXPECT_EQ(notebookOf(dialog).GetSelection(), entry.page) << entry.label;
      entry.stillThere(dialog);
      photograph(dialog, std::string("settings_fault_page_") + std::to_string(entry.page));
      pressCancel(dialog);
    });
    harness.run(AppSettings{});
    // Nothing may be applied, and exactly one warning box titled Settings must appear.
    EXPECT_TRUE(harness.recorder.applied.empty()) << entry.label;
    ASSERT_EQ(harness.script.boxes().size(), 1u) << entry.label;
    const RecordedBox& box = harness.script.boxes().front();
    EXPECT_EQ(box.title, "Settings");
    EXPECT_EQ(box.message, entry.message) << entry.label;
    EXPECT_TRUE(box.style & wxICON_EXCLAMATION);
  }
}

// Three faults are staged while page 3 is showing. The empty CAT host on page 2 is reported before
// the callsign on page 4, and each later OK reports the next fault.
TEST(SettingsDialog, FirstFaultWinsAndTheNextOkReportsTheNext) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    namedAs<wxTextCtrl>(dialog, "Callsign").SetValue("nonsense");
    choose(namedAs<wxChoice>(dialog, "Control backend"), 2);
    namedAs<wxTextCtrl>(dialog, "Host").SetValue("");
    showPage(dialog, 3);
    pressOk(dialog);
  });
  harness.script.then([](wxDialog& dialog) {
    // The dialog came back on the page of the first fault, not on page 3 where OK was pressed.
    EXPECT_EQ(notebookOf(dialog).GetSelection(), 2);
    namedAs<wxTextCtrl>(dialog, "Host").SetValue("flrig.local");
    pressOk(dialog);
  });
  harness.script.then([](wxDialog& dialog) {
    EXPECT_EQ(notebookOf(dialog).GetSelection(), 4);
    // Surrounding spaces and lower case are accepted; the applied callsign is trimmed and
    // upper-cased.
    namedAs<wxTextCtrl>(dialog, "Callsign").SetValue(" dl2xyz ");
    pressOk(dialog);
  });
  harness.run(AppSettings{});
  ASSERT_EQ(harness.script.boxes().size(), 2u);
  EXPECT_EQ(harness.script.boxes()[0].message, "Enter the CAT server host.");
  EXPECT_EQ(harness.script.boxes()[1].message,
            "Enter a valid operator callsign or leave it empty.");
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  EXPECT_EQ(harness.recorder.applied[0].station.callsign, "DL2XYZ");
  EXPECT_EQ(harness.recorder.applied[0].radio.host, L"flrig.local");
  // The port is 12345 although none was typed, because choosing Flrig swapped the default port.
  EXPECT_EQ(harness.recorder.applied[0].radio.port, 12345);
}

// The apply error is thrown with padding and a trailing newline. The box shows it trimmed, and the
// dialog returns on page 3 with 77 still entered.
TEST(SettingsDialog, AFailedApplyIsShownAndTheDialogReopensAsTheUserLeftIt) {
  DialogHarness harness;
  harness.recorder.applyFails = [](const AppSettings&) {
    throw std::runtime_error(" Could not save settings.\n");
  };
  harness.script.then([](wxDialog& dialog) {
    namedAs<wxSpinCtrl>(dialog, "Maximum decoders").SetValue(77);
    showPage(dialog, 3);
    pressOk(dialog);
  });
  harness.script.then([&harness](wxDialog& dialog) {
    EXPECT_EQ(notebookOf(dialog).GetSelection(), 3);
    EXPECT_EQ(namedAs<wxSpinCtrl>(dialog, "Maximum decoders").GetValue(), 77);
    // Clearing the failure lets the second OK apply. Only successful applies are recorded, so
    // exactly one is expected.
    harness.recorder.applyFails = nullptr;
    pressOk(dialog);
  });
  harness.run(AppSettings{});
  ASSERT_EQ(harness.script.boxes().size(), 1u);
  EXPECT_EQ(harness.script.boxes()[0].title, "Settings");
  EXPECT_EQ(harness.script.boxes()[0].message, "Could not save settings.");
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  EXPECT_EQ(harness.recorder.applied[0].misc.maxDecoders, 77);
}

TEST(SettingsDialog, CancelAfterAFailedApplyKeepsEverything) {
  DialogHarness harness;
  harness.recorder.applyFails = [](const AppSettings&) {
    throw std::runtime_error("Could not save settings.");
  };
  harness.script.then([](wxDialog& dialog) { pressOk(dialog); });
  harness.script.then([](wxDialog& dialog) { pressCancel(dialog); });
  harness.run(AppSettings{});
  EXPECT_TRUE(harness.recorder.applied.empty());
  // The one box comes from the failed apply; Cancel then closes the dialog without applying.
  EXPECT_EQ(harness.script.boxes().size(), 1u);
}

// Joins 0 to 30 pieces drawn at random. The pieces include whitespace, control characters,
// non-ASCII and wide characters, format and shell-like tokens, and oversized or odd numbers.
wxString junk(std::mt19937& random) {
  static const std::vector<wxString> pieces = {" ",
                                               "\t",
                                               "q",
                                               "Z",
                                               "0",
                                               "7",
                                               "/",
                                               "\\",
                                               "\"",
                                               "=",
                                               "[",
                                               ";",
                                               "#",
                                               "%s",
                                               "$HOME",
                                               "\x01",
                                               "\x7f",
                                               "\n",
                                               L"\u00e4",
                                               L"\u4e2d",
                                               L"\u3000",
                                               L"\U0001F4FB",
                                               L"\u0661",
                                               "-",
                                               "+",
                                               "100000000000",
                                               "99999999999999999999",
                                               "1e9",
                                               "0x10",
                                               "-5"};
  // A length of 0 gives an empty string, so empty fields are exercised too.
  std::uniform_int_distribution<std::size_t> length(0, 30);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  wxString text;
  for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
  return text;
}

// Walks depth first, adding the window itself before its descendants, so the controls on every
// notebook page are reached.
void collect(wxWindow& window, std::vector<wxWindow*>& all) {
  all.push_back(&window);
  for (wxWindow* child : window.GetChildren()) collect(*child, all);
}

// Twelve seeded rounds, each in a mode chosen by round % 5, fill every spin control and editable
// text field with junk and then press OK. The outcome must be either one box with a known message,
// or a record that survives the settings file unchanged.
TEST(SettingsDialog, JunkTypedAnywhereIsRefusedOrReachesApplyInRange) {
  const std::vector<wxString> messages = {
      "Enter the ExpertSDR TCI server host.",
      "Enter the SDR Console Data Repeater host.",
      "Select a playback application on the Audio tab.",
      "Use a bandwidth of at least 200 Hz within the audio range, or 0 for full bandwidth.",
      "Enter an I/Q center frequency in hertz, up to 100 GHz, or leave it empty.",
      "Enter the CAT server host.",
      "Enter a valid operator callsign or leave it empty.",
      "Enter the TCI spot server host."};
  // A fixed seed makes a failing round repeat exactly.
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    DialogHarness harness;
    // When OK succeeds the dialog closes and the cancel step never runs, so unused steps must be
    // allowed.
    harness.requireEveryStep = false;
    harness.script.then([&random, round](wxDialog& dialog) {
      choose(namedAs<wxChoice>(dialog, "Mode"), round % 5);
      std::vector<wxWindow*> all;
      collect(dialog, all);
      for (wxWindow* window : all) {
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(window)) {
          spin->SetValue(junk(random));
          // A spin control has to clamp junk into its range instead of keeping it.
          EXPECT_GE(spin->GetValue(), spin->GetMin());
          EXPECT_LE(spin->GetValue(), spin->GetMax());
        } else if (auto* text = dynamic_cast<wxTextCtrl*>(window); text && text->IsEditable()) {
          // Every third round leaves the centre field empty, so the allowed empty case is tried
          // alongside the junk.
          text->SetValue(round % 3 == 0 && text->GetName() == "I/Q center frequency (Hz)"
                             ? wxString()
                             : junk(random));
        }
      }
      pressOk(dialog);
    });
    harness.script.then([](wxDialog& dialog) { pressCancel(dialog); });
    harness.run(AppSettings{});
    // Refused input: there must be exactly one box, and its message must be one of the known check
    // messages.
    if (harness.recorder.applied.empty()) {
      ASSERT_EQ(harness.script.boxes().size(), 1u);
      const wxString message = harness.script.boxes()[0].message;
      EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << message;
      continue;
    }
    const AppSettings& applied = harness.recorder.applied[0];
    // Accepted input: the applied record must come back unchanged after the settings file writes
    // it and reads it back.
    EXPECT_EQ(throughSettingsFile(applied), applied) << "round " << round;
  }
}

}  // namespace
}  // namespace kestrune::test
