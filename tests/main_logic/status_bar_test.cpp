/*
 * Checks statusView, which turns one StatusSnapshot into status-bar field texts, the read-dial
 * button label, the button and Tune enable states, menu checks and tool toggles, the language menu
 * item and the start/stop bitmap choice. Each case starts from the same stopped snapshot, changes
 * a few members, and checks one part of the view. Field 2 shows a precedence between messages: a
 * falling-behind warning, then a TCI spot error, then status text, then the receiver or CAT link's
 * own name.
 */
#include "main_logic/status_bar.h"

#include <functional>

#include <gtest/gtest.h>

#include "german_numbers.h"
#include "main_logic/commands_table.h"

namespace kestrune {
namespace {

// Only the decoder limit is set, so field 1 reads "Decoders 0 / 32" and the link shows "CAT off"
// by default.
StatusSnapshot stopped() {
  StatusSnapshot state;
  state.decoderLimit = 32;
  return state;
}

struct FieldCase {
  const char* label;
  std::function<void(StatusSnapshot&)> change;
  // field is an index into the view's fields.
  int field;
  wxString expected;
};

TEST(StatusFields, FieldTexts) {
  const FieldCase cases[]{
      {"stopped", [](auto&) {}, 0, "Receiver stopped"},
      {"receiving", [](auto& s) { s.receiverOpen = true; }, 0, "Receiving"},
      {"blind while receiving", [](auto& s) { s.receiverOpen = s.blind = true; }, 0, "Blind mode"},
      {"blind while stopped", [](auto& s) { s.blind = true; }, 0, "Receiver stopped"},
      {"TCI pending", [](auto& s) { s.tciPending = s.blind = true; }, 0,
       wxString::FromUTF8("Connecting to TCI\xE2\x80\xA6")},
      {"no decoders", [](auto&) {}, 1, "Decoders 0 / 32"},
      {"12 of 32", [](auto& s) { s.channels = 12; }, 1, "Decoders 12 / 32"},
      {"CAT off", [](auto&) {}, 2, "CAT off"},
      {"rigctld", [](auto& s) { s.link.backend = RadioBackend::Rigctld; }, 2, "rigctld"},
      {"FLrig", [](auto& s) { s.link.backend = RadioBackend::Flrig; }, 2, "FLrig"},
      {"OmniRig", [](auto& s) { s.link.backend = RadioBackend::OmniRig; }, 2, "OmniRig"},
      {"N1MM without a dial", [](auto& s) { s.link.backend = RadioBackend::N1mmUdp; }, 2,
       "Waiting for N1MM Radio broadcasts"},
      {"N1MM with its own status",
       [](auto& s) {
         // Without a dial reading, N1MM's own status text replaces the waiting message.
         s.link.backend = RadioBackend::N1mmUdp;
         s.n1mmStatus = L"N1MM port busy";
       },
       2, "N1MM port busy"},
      {"N1MM with a dial",
       [](auto& s) {
         // Once a dial is read, the fixed N1MM label wins and n1mmStatus is ignored.
         s.link.backend = RadioBackend::N1mmUdp;
         s.dialHz = 7'000'000;
         s.n1mmStatus = L"ignored";
       },
       2, "N1MM UDP Broadcast"},
      {"SDR Console over rigctld",
       [](auto& s) {
         // In SDR Console mode, a rigctld backend is shown as SDR Console, while an N1MM backend
         // still shows the N1MM waiting text.
         s.link.mode = ReceiverMode::SdrConsole;
         s.link.backend = RadioBackend::Rigctld;
       },
       2, "SDRConsole V3"},
      {"SDR Console with N1MM still waits for N1MM",
       [](auto& s) {
         s.link.mode = ReceiverMode::SdrConsole;
         s.link.backend = RadioBackend::N1mmUdp;
       },
       2, "Waiting for N1MM Radio broadcasts"},
      {"TCI AF", [](auto& s) { s.link.mode = ReceiverMode::TciAudio; }, 2, "TCI AF"},
      {"TCI IQ over N1MM",
       [](auto& s) {
         // TCI modes show their own name even when an N1MM backend is chosen.
         s.link.mode = ReceiverMode::TciIq;
         s.link.backend = RadioBackend::N1mmUdp;
       },
       2, "TCI IQ"},
      {"status text first",
       [](auto& s) {
         s.link.backend = RadioBackend::Rigctld;
         s.statusText = L"Dial ready";
       },
       2, "Dial ready"},
      {"TCI spot error before status text",
       [](auto& s) {
         // A TCI spot error is shown before the status text, even with the CAT link off.
         s.statusText = L"Dial ready";
         s.tciSpotError = L"TCI spots: refused";
       },
       2, "TCI spots: refused"},
      {"input behind before every message",
       [](auto& s) {
         // The falling-behind warning beats every other message, but only while the receiver is
         // open. Field 0 still reads "Receiving", and a stopped receiver ignores the flag.
         s.receiverOpen = s.inputBehind = true;
         s.statusText = L"Dial ready";
         s.tciSpotError = L"TCI spots: refused";
       },
       2,
       "The receiver is falling behind its input: the waterfall runs late and sound may be lost."},
      {"input behind leaves the receiver state",
       [](auto& s) { s.receiverOpen = s.inputBehind = true; }, 0, "Receiving"},
      {"input behind of a stopped receiver", [](auto& s) { s.inputBehind = true; }, 2, "CAT off"},
      {"telnet off", [](auto& s) { s.telnetUsers = 3; }, 3, ""},
      {"telnet on",
       [](auto& s) {
         // The user count only appears while telnet is listening; otherwise field 3 is empty.
         s.telnetListening = true;
         s.telnetUsers = 3;
       },
       3, "Telnet users 3"},
  };
  for (const auto& c : cases) {
    auto state = stopped();
    c.change(state);
    EXPECT_EQ(statusView(state).fields[c.field], c.expected) << c.label;
  }
}

struct DialCase {
  const char* label;
  std::function<void(StatusSnapshot&)> change;
  // label_ is the expected button text, kept apart from the case's own label.
  wxString label_;
  bool button;
  bool tune;
};

TEST(StatusFields, ReadDialButtonAndTune) {
  const DialCase cases[]{
      {"nothing read", [](auto&) {}, "Read dial", true, true},
      {"dial read", [](auto& s) { s.dialHz = 14'025'000; }, "14025.000 kHz", true, true},
      {"dial read, then a request failed",
       [](auto& s) {
         // A CAT error hides the last dial reading and shows "Read dial", while both buttons stay
         // enabled.
         s.link.backend = RadioBackend::Rigctld;
         s.dialHz = 14'025'000;
         s.catError = true;
       },
       "Read dial", true, true},
      {"request in flight",
       [](auto& s) {
         s.link.backend = RadioBackend::Rigctld;
         s.link.requestInFlight = true;
       },
       "Read dial", false, false},
      {"N1MM disables Tune only",
       [](auto& s) {
         // An N1MM link still shows its dial and keeps Read dial enabled, but Tune is disabled.
         s.link.backend = RadioBackend::N1mmUdp;
         s.dialHz = 7'030'500;
       },
       "7030.500 kHz", true, false},
      {"SDR Console with CAT off shows its centre",
       [](auto& s) {
         // With the CAT link off, SDR Console shows rfOrigin instead of dialHz, and without
         // rfOrigin it shows "Center frequency". Both buttons are off in each case.
         s.link.mode = ReceiverMode::SdrConsole;
         s.rfOrigin = 7'100'000;
         s.dialHz = 1;
       },
       "7100.000 kHz", false, false},
      {"SDR Console without a centre", [](auto& s) { s.link.mode = ReceiverMode::SdrConsole; },
       "Center frequency", false, false},
      {"SDR Console with CAT shows the CAT dial",
       [](auto& s) {
         // A CAT backend under SDR Console shows the CAT dial, and on a CAT error it falls back to
         // "Read dial" like the other CAT links.
         s.link.mode = ReceiverMode::SdrConsole;
         s.link.backend = RadioBackend::Flrig;
         s.rfOrigin = 7'100'000;
         s.dialHz = 7'000'000;
       },
       "7000.000 kHz", true, true},
      {"SDR Console with a failed CAT request",
       [](auto& s) {
         s.link.mode = ReceiverMode::SdrConsole;
         s.link.backend = RadioBackend::Flrig;
         s.rfOrigin = 7'100'000;
         s.dialHz = 7'000'000;
         s.catError = true;
       },
       "Read dial", true, true},
      {"TCI keeps its own dial after a CAT failure",
       [](auto& s) {
         // During TCI capture, tciDialHz is shown and the CAT error and dialHz do not matter.
         s.link.mode = ReceiverMode::TciIq;
         s.receiverOpen = s.link.tciCapture = true;
         s.tciDialHz = 10'110'000;
         s.dialHz = 14'000'000;
         s.catError = true;
       },
       "10110.000 kHz", true, true},
      {"TCI before the capture runs",
       [](auto& s) {
         // While TCI is still pending, neither dial is shown and both buttons are off.
         s.link.mode = ReceiverMode::TciAudio;
         s.tciPending = true;
         s.dialHz = 14'000'000;
       },
       "Read dial", false, false},
      {"TCI capture with its dial",
       [](auto& s) {
         // During TCI capture the buttons stay enabled even with a request in flight.
         s.link.mode = ReceiverMode::TciIq;
         s.receiverOpen = s.link.tciCapture = true;
         s.tciDialHz = 10'110'000;
         s.link.requestInFlight = true;
       },
       "10110.000 kHz", true, true},
      {"TCI capture without a dial",
       [](auto& s) {
         s.link.mode = ReceiverMode::TciIq;
         s.receiverOpen = s.link.tciCapture = true;
       },
       "Read dial", true, true},
  };
  for (const auto& c : cases) {
    auto state = stopped();
    c.change(state);
    const auto view = statusView(state);
    EXPECT_EQ(view.readDialLabel, c.label_) << c.label;
    EXPECT_EQ(view.readDialEnabled, c.button) << c.label;
    EXPECT_EQ(view.tuneEnabled, c.tune) << c.label;
  }
}

TEST(StatusFields, FrequencyWithFullStopUnderAGermanLocale) {
  const GermanNumbers german;
  // Asserting that the German numbers are active keeps the check from passing without the locale.
  // The label must still use a full stop rather than a comma.
  ASSERT_TRUE(german.active());
  auto state = stopped();
  state.dialHz = 14'025'000;
  EXPECT_EQ(statusView(state).readDialLabel, "14025.000 kHz");
}

TEST(StatusFields, MarksTogglesAndLanguage) {
  auto state = stopped();
  state.receiverOpen = true;
  state.blind = true;
  state.scopeShown = true;
  state.showSpectrogram = false;
  state.toolBarShown = false;
  state.alwaysOnTop = true;
  state.language = "zh_CN";
  const auto view = statusView(state);
  // The first four pairs also appear, in the same order, as tool toggles.
  const std::vector<std::pair<int, bool>> checks{
      {6000, true},  {6001, true}, {6002, false}, {6003, true}, {6010, true},
      {6011, false}, {6012, true}, {6013, false}, {6015, true}, {6014, true}};
  EXPECT_EQ(view.menuChecks, checks);
  const std::vector<std::pair<int, bool>> toggles{
      {6000, true}, {6001, true}, {6002, false}, {6003, true}};
  EXPECT_EQ(view.toolToggles, toggles);
  EXPECT_TRUE(view.transcriptItemEnabled);
  EXPECT_EQ(view.languageItem, CommandId::LanguageChinese);

  // The transcript item follows showBandmap. The language strings "zh_CN", "en" and "system" each
  // pick their own item.
  state.showBandmap = false;
  EXPECT_FALSE(statusView(state).transcriptItemEnabled);
  state.language = "en";
  EXPECT_EQ(statusView(state).languageItem, CommandId::LanguageEnglish);
  state.language = "system";
  EXPECT_EQ(statusView(state).languageItem, CommandId::LanguageSystem);
}

TEST(StatusFields, StartStopBitmapSwapsOnlyOnAChange) {
  struct Case {
    bool open, pending, stopShown;
    StartStopBitmap expected;
  };
  // The receiver counts as running when it is open or TCI is pending. A swap is asked for only
  // when the running state differs from the bitmap shown; otherwise the bitmap is kept.
  const Case cases[]{
      {false, false, false, StartStopBitmap::Keep},
      {true, false, false, StartStopBitmap::ShowStop},
      {false, true, false, StartStopBitmap::ShowStop},
      {true, false, true, StartStopBitmap::Keep},
      {false, false, true, StartStopBitmap::ShowStart},
  };
  for (const auto& c : cases) {
    auto state = stopped();
    state.receiverOpen = c.open;
    state.tciPending = c.pending;
    state.stopBitmapShown = c.stopShown;
    EXPECT_EQ(statusView(state).startStopBitmap, c.expected) << c.open << c.pending << c.stopShown;
  }
}

}  // namespace
}  // namespace kestrune
