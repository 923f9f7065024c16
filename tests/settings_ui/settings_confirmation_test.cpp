/*
 * Checks confirmSettings, which turns a dialog draft and the current settings into either a new
 * AppSettings or a SettingsFault carrying a message, the page to show and a focus. Each test
 * starts from defaultDraft, which confirms to exactly the default record, changes some fields and
 * inspects the outcome. Checks run in a fixed order and only the first fault is reported, so later
 * checks are reached only when earlier fields are valid. The other tests cover the centre
 * frequency reader, the CAT and spot endpoint readers, the clamping of out-of-range values, and a
 * seeded random test in which every accepted record survives the settings file.
 */
#include "settings_ui/settings_confirmation.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_file_round_trip.h"
#include "settings/utf8_text.h"

namespace kestrune {
namespace {

// A draft of a dialog opened on the default settings, in mode 0 with nothing changed.
SettingsDraft defaultDraft() {
  // The values mirror the default record; UnchangedDefaultDraftGivesTheDefaults fails if one side
  // changes without the other.
  SettingsDraft d;
  d.modeSelection = 0;
  d.pitch = 600;
  d.tciHost = "127.0.0.1";
  d.tciPort = 40001;
  d.tciAfRateSelection = 3;
  d.tciIqRateSelection = 0;
  d.repeaterHost = "127.0.0.1";
  d.repeaterPort = 50050;
  d.repeaterListener = 50051;
  d.audio.sampleRate = 48000;
  // CatDraft's fourth and sixth fields are selections stored one higher:
  // FieldsAreMappedAsTheRowsSay and the reader test turn 1 into 2 and 0 into 1.
  d.cat = CatDraft{0, "127.0.0.1", 4532, 0, 12060, 0};
  d.decoderLimitSelection = 1;
  d.maxDecoders = 32;
  d.bindAddress = "127.0.0.1";
  d.telnetPort = 7300;
  d.tciSpotUseReceiver = true;
  d.spotEndpoint = SpotEndpointDraft{"127.0.0.1", 40001};
  d.spectrumName = "Kestrune";
  d.destination = "127.0.0.1";
  d.destinationPort = 13064;
  d.validationSelection = 1;
  d.holdSeconds = 60;
  return d;
}

const AppSettings& confirmed(const std::variant<AppSettings, SettingsFault>& outcome) {
  // On a fault the test is marked failed without stopping, and a static default record is returned
  // so that the caller's comparisons still have something to read.
  static const AppSettings none;
  if (const auto* fault = std::get_if<SettingsFault>(&outcome)) {
    ADD_FAILURE() << "unexpected fault: " << fault->message;
    return none;
  }
  return std::get<AppSettings>(outcome);
}

TEST(SettingsConfirmation, UnchangedDefaultDraftGivesTheDefaults) {
  EXPECT_EQ(confirmed(confirmSettings(AppSettings{}, defaultDraft())), AppSettings{});
}

// Fault messages must match these texts exactly.
const char* const tciHostMessage = "Enter the ExpertSDR TCI server host.";
const char* const repeaterHostMessage = "Enter the SDR Console Data Repeater host.";
const char* const applicationMessage = "Select a playback application on the Audio tab.";
const char* const bandwidthMessage =
    "Use a bandwidth of at least 200 Hz within the audio range, or 0 for full bandwidth.";
const char* const centerMessage =
    "Enter an I/Q center frequency in hertz, up to 100 GHz, or leave it empty.";
const char* const catHostMessage = "Enter the CAT server host.";
const char* const callsignMessage = "Enter a valid operator callsign or leave it empty.";
const char* const spotHostMessage = "Enter the TCI spot server host.";

struct BadDraft {
  const char* label;
  std::function<void(SettingsDraft&)> change;
  SettingsPage page;
  // A null message means the draft must be accepted, and the page is then not checked.
  const char* message;  // nullptr: accepted
};

TEST(SettingsConfirmation, EachCheckGivesItsMessageAndPage) {
  const std::vector<BadDraft> cases = {
      {"TCI audio without host",
       [](SettingsDraft& d) {
         d.modeSelection = 2;
         // A host of only blanks and a tab counts as empty.
         d.tciHost = "  \t";
       },
       SettingsPage::Radio, tciHostMessage},
      {"TCI I/Q without host",
       [](SettingsDraft& d) {
         d.modeSelection = 3;
         d.tciHost = "";
       },
       SettingsPage::Radio, tciHostMessage},
      {"TCI host only needed in TCI modes", [](SettingsDraft& d) { d.tciHost = ""; },
       SettingsPage::Radio, nullptr},
      {"TCI mode with an empty CAT host",
       [](SettingsDraft& d) {
         // With both the TCI and the CAT host empty, the TCI host is checked first and points to
         // the Radio page.
         d.modeSelection = 2;
         d.tciHost = "";
         d.cat.backendSelection = 1;
         d.cat.host = "";
       },
       SettingsPage::Radio, tciHostMessage},
      {"SDR Console without host",
       [](SettingsDraft& d) {
         d.modeSelection = 4;
         d.repeaterHost = " ";
       },
       SettingsPage::Radio, repeaterHostMessage},
      {"application source without application",
       [](SettingsDraft& d) {
         d.audio.source = AudioSource::ApplicationPlayback;
         d.audio.playbackApplication = L"";
       },
       SettingsPage::Audio, applicationMessage},
      {"application source in SDR I/Q",
       [](SettingsDraft& d) {
         d.modeSelection = 1;
         d.audio.source = AudioSource::ApplicationPlayback;
         d.audio.playbackApplication = L"";
       },
       SettingsPage::Audio, applicationMessage},
      {"application source is not checked in TCI audio",
       [](SettingsDraft& d) {
         // In TCI audio the application source is left unchecked, even with no application.
         d.modeSelection = 2;
         d.audio.source = AudioSource::ApplicationPlayback;
         d.audio.playbackApplication = L"";
       },
       SettingsPage::Radio, nullptr},
      {"bandwidth 150", [](SettingsDraft& d) { d.filterBandwidth = 150; }, SettingsPage::Radio,
       bandwidthMessage},
      {"bandwidth 1 in TCI audio",
       [](SettingsDraft& d) {
         d.modeSelection = 2;
         d.filterBandwidth = 1;
       },
       SettingsPage::Radio, bandwidthMessage},
      {"bandwidth 200 pushed against the top of the audio range",
       [](SettingsDraft& d) {
         d.filterBandwidth = 200;
         // The same 200 Hz passes at pitch 600 but is refused at 2950, and 0 passes even at pitch
         // 3000.
         d.pitch = 2950;
       },
       SettingsPage::Radio, bandwidthMessage},
      {"bandwidth 200 at pitch 600", [](SettingsDraft& d) { d.filterBandwidth = 200; },
       SettingsPage::Radio, nullptr},
      {"bandwidth 0",
       [](SettingsDraft& d) {
         d.filterBandwidth = 0;
         d.pitch = 3000;
       },
       SettingsPage::Radio, nullptr},
      {"bandwidth 150 in SDR I/Q is not checked",
       [](SettingsDraft& d) {
         d.modeSelection = 1;
         // In mode 1 the bandwidth is not checked at all.
         d.filterBandwidth = 150;
       },
       SettingsPage::Radio, nullptr},
      {"centre 0", [](SettingsDraft& d) { d.centerText = "0"; }, SettingsPage::Radio,
       centerMessage},
      {"centre of letters in mode 0", [](SettingsDraft& d) { d.centerText = "abc"; },
       SettingsPage::Radio, centerMessage},
      {"centre one above 100 GHz", [](SettingsDraft& d) { d.centerText = "100000000001"; },
       SettingsPage::Radio, centerMessage},
      {"centre 100 GHz", [](SettingsDraft& d) { d.centerText = "100000000000"; },
       SettingsPage::Radio, nullptr},
      {"rigctld without host",
       [](SettingsDraft& d) {
         d.cat.backendSelection = 1;
         d.cat.host = " ";
       },
       SettingsPage::Cat, catHostMessage},
      {"FLrig without host",
       [](SettingsDraft& d) {
         d.cat.backendSelection = 2;
         d.cat.host = "";
       },
       SettingsPage::Cat, catHostMessage},
      {"OmniRig needs no host",
       [](SettingsDraft& d) {
         d.cat.backendSelection = 3;
         d.cat.host = "";
       },
       SettingsPage::Cat, nullptr},
      {"N1MM needs no host",
       [](SettingsDraft& d) {
         d.cat.backendSelection = 4;
         d.cat.host = "";
       },
       SettingsPage::Cat, nullptr},
      {"TCI I/Q skips the CAT host",
       [](SettingsDraft& d) {
         // Mode 3 skips the CAT host check, so an empty host with backend 1 passes.
         d.modeSelection = 3;
         d.cat.backendSelection = 1;
         d.cat.host = "";
       },
       SettingsPage::Cat, nullptr},
      {"implausible callsign", [](SettingsDraft& d) { d.callsign = "QQ"; }, SettingsPage::Operator,
       callsignMessage},
      {"callsign of non-ASCII letters", [](SettingsDraft& d) { d.callsign = L"DL1ÄBC"; },
       SettingsPage::Operator, callsignMessage},
      {"spot endpoint without host",
       [](SettingsDraft& d) {
         d.tciSpots = true;
         d.tciSpotUseReceiver = false;
         d.spotEndpoint.host = "  ";
       },
       SettingsPage::Network, spotHostMessage},
      {"spots through the receiver need no endpoint host",
       [](SettingsDraft& d) {
         d.tciSpots = true;
         // Only a separate spot endpoint needs a host; with spots through the receiver an empty
         // host is accepted.
         d.tciSpotUseReceiver = true;
         d.spotEndpoint.host = "";
       },
       SettingsPage::Network, nullptr},
  };
  for (const BadDraft& c : cases) {
    // A fresh default draft for each case keeps one case's change from leaking into the next.
    SettingsDraft draft = defaultDraft();
    c.change(draft);
    const auto outcome = confirmSettings(AppSettings{}, draft);
    if (c.message == nullptr) {
      EXPECT_TRUE(std::holds_alternative<AppSettings>(outcome)) << c.label;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SettingsFault>(outcome)) << c.label;
    const SettingsFault& fault = std::get<SettingsFault>(outcome);
    EXPECT_STREQ(fault.message, c.message) << c.label;
    EXPECT_EQ(fault.page, c.page) << c.label;
    // The focus is SpotHost exactly for the spot host fault; comparing the message pointers works
    // because the case stores the same constant.
    EXPECT_EQ(fault.focus == FaultFocus::SpotHost, c.message == spotHostMessage) << c.label;
  }
}

TEST(SettingsConfirmation, FirstFaultWinsAndFixingItRevealsTheNext) {
  SettingsDraft draft = defaultDraft();
  draft.modeSelection = 2;  // TCI audio
  draft.tciHost = "";
  draft.filterBandwidth = 100;
  draft.centerText = "x";
  draft.callsign = "123";
  draft.tciSpots = true;
  draft.tciSpotUseReceiver = false;
  draft.spotEndpoint.host = "";
  // Faults appear in this order: TCI host, bandwidth, centre, callsign, spot host; correcting each
  // field uncovers the next fault, until the draft is accepted.
  const std::vector<std::pair<const char*, std::function<void(SettingsDraft&)>>> order = {
      {tciHostMessage, [](SettingsDraft& d) { d.tciHost = "sdr.local"; }},
      {bandwidthMessage, [](SettingsDraft& d) { d.filterBandwidth = 500; }},
      {centerMessage, [](SettingsDraft& d) { d.centerText = ""; }},
      {callsignMessage, [](SettingsDraft& d) { d.callsign = " dl1abc "; }},
      {spotHostMessage, [](SettingsDraft& d) { d.spotEndpoint.host = "spots"; }},
  };
  for (const auto& [message, fix] : order) {
    const auto outcome = confirmSettings(AppSettings{}, draft);
    ASSERT_TRUE(std::holds_alternative<SettingsFault>(outcome)) << message;
    EXPECT_STREQ(std::get<SettingsFault>(outcome).message, message);
    fix(draft);
  }
  const AppSettings result = confirmed(confirmSettings(AppSettings{}, draft));
  // The corrected callsign " dl1abc " comes back trimmed and upper-cased.
  EXPECT_EQ(result.station.callsign, "DL1ABC");
  EXPECT_EQ(result.network.tciSpotEndpoint.host, "spots");
}

TEST(SettingsConfirmation, CenterTextReadsOnlyWholeNumbersUpTo100GHz) {
  // Empty text reads as 0 and a single leading plus is allowed; zero, signs alone, decimals,
  // exponents, spaces, hex, overflow and non-ASCII digits all give no value.
  const std::vector<std::pair<wxString, std::optional<RadioHz>>> cases = {
      {"", 0},
      {"1", 1},
      {"+7074000", 7074000},
      {"100000000000", 100000000000},
      {"100000000001", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"7.074e6", std::nullopt},
      {"7074000.0", std::nullopt},
      {"7 074 000", std::nullopt},
      {"0x100", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {L"\u0661\u0662\u0663", std::nullopt},  // Arabic-Indic digits
      {L"\uff11\uff12", std::nullopt},        // full-width digits
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(centerFrequencyFromText(text), expected) << text;
  }
}

TEST(SettingsConfirmation, FieldsAreMappedAsTheRowsSay) {
  SettingsDraft d = defaultDraft();
  d.modeSelection = 4;  // the fifth entry is SDR Console
  d.audio.sampleRate = 96000;
  d.centerText = " 7074000 ";
  d.tciHost = L" sdr.example ";
  d.tciReceiverSelection = 1;
  d.tciAfRateSelection = 1;
  d.tciIqRateSelection = 3;
  d.repeaterHost = L" repeater ";
  d.dllPath = L" /opt/SDRRepeater.dll";
  d.cat = CatDraft{3, L"  rig host ", 4533, 1, 12061, 1};
  d.regionSelection = 2;
  d.decoderLimitSelection = 0;
  // Hosts, call, name, grid and command user are trimmed; the call, grid and user are also
  // upper-cased.
  d.callsign = L" dl1abc ";
  d.name = L"  Jörg ";
  d.grid = L" jo62qm ";
  d.password = L"  secret  ";
  d.commandUser = L" dk0xx ";
  d.masterFile = L" /home/op/calls.txt";
  d.colorBySelection = 1;
  d.validationSelection = 3;
  d.sidebandSelection = 1;

  AppSettings current;
  current.sampleRate = 44100;
  current.misc.language = "zh_CN";
  const AppSettings r = confirmed(confirmSettings(current, d));
  EXPECT_EQ(r.mode, ReceiverMode::SdrConsole);
  // The draft's 96000 is ignored in SDR Console mode and the current 44100 is kept; the last check
  // shows that mode 1 takes it.
  EXPECT_EQ(r.sampleRate, 44100) << "kept outside the sound-card modes";
  EXPECT_EQ(r.centerHz, 7074000);
  EXPECT_EQ(r.tci.host, "sdr.example");
  EXPECT_EQ(r.tci.receiver, 1);
  // AF selection 1 gives 12000 and I/Q selection 3 gives 384000.
  EXPECT_EQ(r.tci.afSampleRate, 12000);
  EXPECT_EQ(r.tci.iqSampleRate, 384000);
  EXPECT_EQ(r.sdrConsole.host, L"repeater");
  EXPECT_EQ(r.sdrConsole.dllPath, L" /opt/SDRRepeater.dll") << "paths are taken unchanged";
  // Backend selection 3 is OmniRig; the host is trimmed and the ports are kept.
  EXPECT_EQ(r.radio, (RadioSettings{RadioBackend::OmniRig, L"rig host", 4533, 2, 12061, 2}));
  // Region selection 2 becomes region 3, and decoder limit selection 0 turns adaptive off.
  EXPECT_EQ(r.misc.region, 3);
  EXPECT_FALSE(r.misc.adaptive);
  // The language is not in the draft, so the current one is kept.
  EXPECT_EQ(r.misc.language, "zh_CN");
  EXPECT_EQ(r.station.callsign, "DL1ABC");
  // The name is trimmed and stored as UTF-8, ö being the bytes C3 B6.
  EXPECT_EQ(r.station.name, "J\xc3\xb6rg");
  EXPECT_EQ(r.station.grid, "JO62QM");
  EXPECT_EQ(r.network.password, "  secret  ") << "the password is kept as typed";
  EXPECT_EQ(r.network.commandUser, "DK0XX");
  EXPECT_EQ(r.calls.masterFile, L" /home/op/calls.txt");
  EXPECT_TRUE(r.calls.loggerColors);
  // Validation selection 3 is Paranoid, colour selection 1 turns logger colours on, and sideband
  // selection 1 means lower sideband.
  EXPECT_EQ(r.calls.validation, ValidationLevel::Paranoid);
  EXPECT_TRUE(r.lowerSideband);

  d.modeSelection = 1;
  EXPECT_EQ(confirmed(confirmSettings(current, d)).sampleRate, 96000) << "written in SDR I/Q";
}

TEST(SettingsConfirmation, AudioPageRowsThatDoNotExistKeepOrResetTheirFields) {
  AppSettings current;
  current.audioSource = AudioSource::DesktopPlayback;
  current.playbackId = L"sink.monitor";
  current.playbackApplication = L"/usr/bin/app";
  SettingsDraft d = defaultDraft();
  // Reset rows stand for rows the Audio page does not show: the source falls back to
  // RecordingDevice, while the playback device and application keep their current values.
  d.audio.source.reset();
  d.audio.playbackId.reset();
  d.audio.playbackApplication.reset();
  const AppSettings r = confirmed(confirmSettings(current, d));
  EXPECT_EQ(r.audioSource, AudioSource::RecordingDevice);
  EXPECT_EQ(r.playbackId, L"sink.monitor");
  EXPECT_EQ(r.playbackApplication, L"/usr/bin/app");
}

TEST(SettingsConfirmation, InvalidSelectionsAndOutOfRangeNumbersStayWithinTheStoredRanges) {
  SettingsDraft d = defaultDraft();
  d.modeSelection = 7;
  d.tciAfRateSelection = -1;
  d.tciIqRateSelection = 9;
  d.validationSelection = -1;
  d.cat.backendSelection = 12;
  d.cat.port = 70000;
  d.cat.rigSelection = -1;
  d.pitch = -3;
  d.maxDecoders = 1000;
  d.holdSeconds = 0;
  d.telnetPort = -1;
  AppSettings current;
  current.mode = ReceiverMode::TciIq;
  current.tci.iqSampleRate = 192000;
  // Mode 7 keeps the current TciIq and I/Q selection 9 keeps 192000, while ports, pitch, decoders
  // and hold time are clamped: 70000 to 65535, -3 to 0, 1000 to 128, 0 to 1 and -1 to 1; unknown
  // validation and backend selections give Normal and None.
  const AppSettings r = confirmed(confirmSettings(current, d));
  EXPECT_EQ(r.mode, ReceiverMode::TciIq);
  EXPECT_EQ(r.tci.afSampleRate, 48000);
  EXPECT_EQ(r.tci.iqSampleRate, 192000);
  EXPECT_EQ(r.calls.validation, ValidationLevel::Normal);
  EXPECT_EQ(r.radio.backend, RadioBackend::None);
  EXPECT_EQ(r.radio.port, 65535);
  EXPECT_EQ(r.radio.rig, 1);
  EXPECT_EQ(r.pitch, 0);
  EXPECT_EQ(r.misc.maxDecoders, 128);
  EXPECT_EQ(r.calls.holdSeconds, 1);
  EXPECT_EQ(r.network.port, 1);
}

// Both overloads give UTF-8 text, so differences can print wide and narrow fields alike.
std::string shown(const std::wstring& text) { return utf8(wxString(text)); }
std::string shown(const std::string& text) { return text; }

// The text fields in which two records differ, for the failure message.
std::string differences(const AppSettings& a, const AppSettings& b) {
  std::string out;
  // The generic lambda takes any pair comparable with != and appends the name and both values only
  // where they differ.
  const auto field = [&out](const char* name, const auto& x, const auto& y) {
    if (x != y) out += std::string("\n") + name + ": [" + shown(x) + "] vs [" + shown(y) + "]";
  };
  field("inputName", a.inputName, b.inputName);
  field("playbackApplication", a.playbackApplication, b.playbackApplication);
  field("radio.host", a.radio.host, b.radio.host);
  field("sdrConsole.host", a.sdrConsole.host, b.sdrConsole.host);
  field("dllPath", a.sdrConsole.dllPath, b.sdrConsole.dllPath);
  field("tci.host", a.tci.host, b.tci.host);
  field("callsign", a.station.callsign, b.station.callsign);
  field("name", a.station.name, b.station.name);
  field("qth", a.station.qth, b.station.qth);
  field("grid", a.station.grid, b.station.grid);
  field("bindAddress", a.network.bindAddress, b.network.bindAddress);
  field("password", a.network.password, b.network.password);
  field("commandUser", a.network.commandUser, b.network.commandUser);
  field("spectrumName", a.network.spectrumName, b.network.spectrumName);
  field("destination", a.network.destination, b.network.destination);
  field("spotHost", a.network.tciSpotEndpoint.host, b.network.tciSpotEndpoint.host);
  field("masterFile", a.calls.masterFile, b.calls.masterFile);
  return out;
}

// Joins 0 to 40 random pieces: blanks, control characters, quotes, separators, format and variable
// patterns, non-ASCII and astral characters, a zero-width space, and numbers at and beyond the
// centre limit.
wxString junkText(std::mt19937& random) {
  static const std::vector<wxString> pieces = {" ",
                                               "\t",
                                               "a",
                                               "Z",
                                               "0",
                                               "9",
                                               "/",
                                               "\\",
                                               "\"",
                                               "'",
                                               "=",
                                               "[",
                                               "]",
                                               ";",
                                               "#",
                                               "%s",
                                               "%d",
                                               "$HOME",
                                               "${X}",
                                               "\x01",
                                               "\x7f",
                                               "\r",
                                               "\n",
                                               L"\u00e4",
                                               L"\u00df",
                                               L"\u4e2d",
                                               L"\u3000",
                                               L"\U0001F4FB",
                                               L"\u200b",
                                               "-",
                                               "+",
                                               "100000000000",
                                               "99999999999999999999"};
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  wxString text;
  for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
  return text;
}

// Whatever is typed, the draft is refused with one of the dialog's messages, or its record comes
// back unchanged from the settings file.
TEST(SettingsConfirmation, JunkInEveryTextIsRefusedOrSurvivesTheSettingsFile) {
  const std::vector<std::string> messages = {
      tciHostMessage, repeaterHostMessage, applicationMessage, bandwidthMessage,
      centerMessage,  catHostMessage,      callsignMessage,    spotHostMessage};
  // A fixed seed makes the 400 drafts the same on every run, so a failing round can be reproduced
  // by its number.
  std::mt19937 random(20);
  std::uniform_int_distribution<int> mode(0, 4);
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    SettingsDraft d = defaultDraft();
    d.modeSelection = mode(random);
    for (wxString* text :
         {&d.centerText, &d.tciHost, &d.dllPath, &d.repeaterHost, &d.cat.host, &d.callsign, &d.name,
          &d.qth, &d.grid, &d.bindAddress, &d.password, &d.commandUser, &d.spotEndpoint.host,
          &d.spectrumName, &d.destination, &d.masterFile}) {
      *text = junkText(random);
    }
    d.audio.playbackApplication = junkText(random).ToStdWstring();
    // The backend cycles through five selections, spots alternate on and off, and every third
    // round routes spots through the receiver.
    d.cat.backendSelection = round % 5;
    d.tciSpots = round % 2 == 0;
    d.tciSpotUseReceiver = round % 3 == 0;
    // Usually valid, so that later fields are reached too.
    if (round % 4 != 0) d.centerText = "";
    if (round % 4 != 1) d.callsign = "";
    const auto outcome = confirmSettings(AppSettings{}, d);
    if (const auto* fault = std::get_if<SettingsFault>(&outcome)) {
      // std::find compares the fault's message with each std::string by content.
      EXPECT_NE(std::find(messages.begin(), messages.end(), fault->message), messages.end());
      continue;
    }
    ++accepted;
    const AppSettings& result = std::get<AppSettings>(outcome);
    // An accepted record must come back equal through throughSettingsFile; differences names the
    // text fields that did not.
    const AppSettings back = throughSettingsFile(result);
    EXPECT_EQ(back, result) << "round " << round << differences(back, result);
  }
  // More than 50 accepted rounds keep the round-trip check from passing with nothing to check.
  EXPECT_GT(accepted, 50);
}

TEST(SettingsConfirmation, ReadersOfTheCatPageAndTheSpotEndpoint) {
  // Selection 2 is Flrig; the blank and the tab are trimmed, and the fourth and sixth selections
  // are stored one higher.
  EXPECT_EQ(readRadioSettings(CatDraft{2, L" flrig.local\t", 12345, 0, 12060, 1}),
            (RadioSettings{RadioBackend::Flrig, L"flrig.local", 12345, 1, 12060, 2}));
  // The spot host is trimmed and stored as UTF-8, each é being C3 A9.
  EXPECT_EQ(readSpotEndpoint(SpotEndpointDraft{L" \u00e9t\u00e9 ", 40002}),
            (TciEndpoint{"\xc3\xa9t\xc3\xa9", 40002}));
}

}  // namespace
}  // namespace kestrune
