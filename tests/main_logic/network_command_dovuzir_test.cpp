// The DOVUZIR/ command handler against a recording window: every line and its reply, what each
// command does (and that a refused line does nothing), the SETT text, the logger statuses and
// their limit, failures as replies, and numbers read and written the same in a German locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "main_logic/network_command_dovuzir.h"

namespace kestrune {
namespace {

// Notes every operation the handler asks of the window, in order.
class RecordingWindow final : public DovuzirTarget {
 public:
  // Each override returns a public field declared below, so a test sets the window's state by
  // assigning that field before it calls runDovuzirCommand.
  bool settingsOpen() const override { return open; }
  const AppSettings& settings() const override { return current; }
  // tci and inFlight drive the QSY checks: the TCI audio road refuses to tune until capture is
  // active, and a CAT request in flight refuses Flrig and the no-backend road alike.
  bool tciCaptureActive() const override { return tci; }
  bool catRequestInFlight() const override { return inFlight; }
  // start notes itself before it may throw. A failed start therefore still logs "start" and
  // nothing after it.
  void start() override {
    note("start");
    if (!startError.empty()) throw std::runtime_error(startError);
  }
  void stop() override { note("stop"); }
  void status() override { note("status"); }
  void repaint() override { note("repaint"); }
  // The request is logged in hertz. "QSY 14025" arrives here as "tune 14025000", so the handler
  // has already turned kilohertz into hertz.
  void requestSilentTune(RadioHz hz) override {
    note("tune " + std::to_string(hz));
    if (!tuneError.empty()) throw std::runtime_error(tuneError);
  }
  RadioFrame radioFrame() const override { return frame; }
  std::optional<std::pair<int, int>> decoderRange() const override { return range; }
  // Besides noting the call, this writes the new centre into current. A later setCenterHz can then
  // put the old value back, and a test can read it.
  void setCenterHz(RadioHz hz) override {
    note("center " + std::to_string(hz));
    current.centerHz = hz;
  }
  // An absent previous origin would be noted as -1. "range from 14000000" shows that the frame
  // origin from before the move was passed in.
  void applyDecodeRange(std::optional<RadioHz> previousOrigin) override {
    note("range from " + std::to_string(previousOrigin.value_or(-1)));
    if (rangeFails) throw std::runtime_error("Could not shift libkeyloom to the new I/Q center.");
  }
  // Returned by reference, so STATUS lines write straight into statuses, which the tests then
  // inspect by call.
  LoggerStatusMap& loggerStatus() override { return statuses; }
  void clearChannels() override { note("clear"); }
  void refreshChannels() override { note("refresh"); }
  void remergeChannels() override { note("remerge"); }

  // Joins entries with ", " so all of one command's calls compare as a single string. An empty log
  // means the window was asked for nothing.
  void note(const std::string& what) {
    if (!log.empty()) log += ", ";
    log += what;
  }

  // The settings the handler reads. Defaults apply unless a test assigns mode, backend, validation
  // level or cqOnly.
  AppSettings current;
  bool open = false;
  bool tci = false;
  bool inFlight = false;
  // Origin 14000000 Hz, direction 1. SETT converts offsets through it, and LO_FREQ hands its
  // origin to applyDecodeRange as the previous origin.
  RadioFrame frame{14'000'000, 1};
  // Decoder offsets 100 to 3000 Hz. Through the frame above, SETT reports them as 14000.1-14003.0.
  std::optional<std::pair<int, int>> range{{100, 3000}};
  // Empty means start succeeds. Any other text is thrown as std::runtime_error and should come
  // back as the reply.
  std::string startError;
  std::string tuneError;
  bool rangeFails = false;
  LoggerStatusMap statuses;
  std::string log;
};

// One command line, the reply runDovuzirCommand should give and the comma-joined calls the window
// should record.
struct LineCase {
  const char* line;
  const char* reply;
  const char* log;  // what the window was asked to do
};

// Every case runs on the same window, so settings and logger statuses carry from one line to the
// next. The log is cleared first so only that line's calls are compared.
void expectLines(RecordingWindow& window, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    window.log.clear();
    // When a line asks nothing of the window, the settings must still equal this copy: a refused
    // line changes nothing.
    const AppSettings before = window.current;
    EXPECT_EQ(runDovuzirCommand(c.line, window), c.reply);
    EXPECT_EQ(window.log, c.log);
    if (window.log.empty()) {
      EXPECT_EQ(window.current, before);
    }
  }
}

// Replies shared by many cases below.
constexpr const char* invalid = "Invalid frequency.";
constexpr const char* unknown = "Unknown DOVUZIR command.";
constexpr const char* qsyUsage = "Usage: DOVUZIR/QSY <kHz>";
constexpr const char* statusUsage =
    "Usage: DOVUZIR/STATUS <callsign> <kHz> <DUPE|NEWCTY|BNDCTY|NOTCFM>";

TEST(DovuzirCommands, EveryLineGetsItsReply) {
  RecordingWindow window;
  // With Rigctld the QSY lines are tuned, so their replies come down to how the number is read.
  window.current.radio.backend = RadioBackend::Rigctld;
  // QSY takes kilohertz with an optional sign and exponent, tab or space before it. It tunes whole
  // hertz, with halves rounded away from zero: 0.0025 kHz is 2.5 Hz and is tuned as 3. Values
  // under 1 Hz (0.0005 kHz is 0.5 Hz), non-finite values and anything above 100000000 kHz are
  // invalid. Anything after the number, a comma included, gives the usage text. Extra words after
  // START, STOP or SETT, lowercase, no space after QSY and the empty line are all unknown.
  expectLines(
      window,
      {
          {"DOVUZIR/START", "", "start, status, repaint"},
          {"DOVUZIR/STOP", "", "stop, clear, status, repaint"},
          {"DOVUZIR/START NOW", unknown, ""},
          {"DOVUZIR/STOP 1", unknown, ""},
          {"DOVUZIR/SETT ALL", unknown, ""},
          {"DOVUZIR/", unknown, ""},
          {"DOVUZIR/RESTART", unknown, ""},
          {"DOVUZIR/QSY14025", unknown, ""},
          {"DOVUZIR/start", unknown, ""},
          {"", unknown, ""},
          {"DOVUZIR/QSY 14025", "", "tune 14025000, status"},
          {"DOVUZIR/QSY\t14025.5", "", "tune 14025500, status"},
          {"DOVUZIR/QSY +1.4025E4", "", "tune 14025000, status"},
          {"DOVUZIR/QSY", invalid, ""},
          {"DOVUZIR/QSY ABC", invalid, ""},
          {"DOVUZIR/QSY 0", invalid, ""},
          {"DOVUZIR/QSY -14025", invalid, ""},
          {"DOVUZIR/QSY 0.0005", invalid, ""},
          {"DOVUZIR/QSY 0.001", "", "tune 1, status"},
          {"DOVUZIR/QSY 0.0025", "", "tune 3, status"},  // halves away from zero
          {"DOVUZIR/QSY 100000000", "", "tune 100000000000, status"},
          {"DOVUZIR/QSY 100000000.001", invalid, ""},
          {"DOVUZIR/QSY 1E999", invalid, ""},
          {"DOVUZIR/QSY INF", invalid, ""},
          {"DOVUZIR/QSY NAN", invalid, ""},
          {"DOVUZIR/QSY 14025 14026", qsyUsage, ""},
          {"DOVUZIR/QSY 14025,5", qsyUsage, ""},
          {"DOVUZIR/QSY 14025KHZ", qsyUsage, ""},
          {"DOVUZIR/LO_FREQ 7000000", "Select SDR I/Q (IF) to set the center frequency.", ""},
          {"DOVUZIR/LO_FREQ ABC", "Select SDR I/Q (IF) to set the center frequency.", ""},
          {"DOVUZIR/STATUS", invalid, ""},
          {"DOVUZIR/STATUS DL1ABC", invalid, ""},
          {"DOVUZIR/STATUS DL1ABC X DUPE", invalid, ""},
          {"DOVUZIR/STATUS DL1ABC 14025", statusUsage, ""},
          {"DOVUZIR/STATUS DL1ABC 14025 WORKED", statusUsage, ""},
          {"DOVUZIR/STATUS DL1ABC 14025 dupe", statusUsage, ""},
          {"DOVUZIR/STATUS 14025 14025 DUPE", statusUsage, ""},
          {"DOVUZIR/STATUS DL1ABC 14025 DUPE NOW", statusUsage, ""},
          {"DOVUZIR/STATUS DL1ABC 14025.1 DUPE", "", "remerge"},
          {"DOVUZIR/STATUS K1ABC/P 7030 NEWCTY", "", "remerge"},
      });
  // Only the two accepted STATUS lines were stored. 14025.1 kHz is kept as 14025100 Hz, and each
  // status word gets its own colour value. A missing or non-numeric kHz is invalid, while a
  // missing, lowercase or unknown status word, a trailing word or a numeric call gives the usage
  // text.
  EXPECT_EQ(window.statuses.size(), 2u);
  EXPECT_EQ(window.statuses["DL1ABC"].hz, 14'025'100);
  EXPECT_EQ(window.statuses["DL1ABC"].color, 0x57666Cu);
  EXPECT_EQ(window.statuses["K1ABC/P"].color, 0xA72123u);

  // In SDR I/Q mode LO_FREQ is accepted and takes hertz. 7000000.5 rounds up to 7000001, and
  // 100000000000 Hz is the highest value taken. Each success sets the centre, shifts the decode
  // range from the old origin and refreshes the channels.
  window.current.mode = ReceiverMode::SdrIq;
  expectLines(
      window,
      {
          {"DOVUZIR/LO_FREQ ABC", invalid, ""},
          {"DOVUZIR/LO_FREQ 0", invalid, ""},
          {"DOVUZIR/LO_FREQ 7000000 HZ", "Usage: DOVUZIR/LO_FREQ <Hz>", ""},
          {"DOVUZIR/LO_FREQ 7000000.5", "", "center 7000001, range from 14000000, refresh"},
          {"DOVUZIR/LO_FREQ 100000000000", "", "center 100000000000, range from 14000000, refresh"},
          {"DOVUZIR/LO_FREQ 100000000001", invalid, ""},
      });
}

// The same "QSY 7030" line is tuned or refused depending on the receiver mode, the CAT backend and
// the busy flags.
TEST(DovuzirCommands, EachRadioRoadAnswersQsy) {
  struct Road {
    const char* label;
    ReceiverMode mode;
    RadioBackend backend;
    bool tci;
    bool inFlight;
    const char* reply;
    const char* log;
  };
  // The table shows the order of the checks. A request in flight outranks a missing backend, but
  // N1MM's read-only reply wins even while busy. TCI I/Q tunes even with a request in flight and
  // asks for no status refresh afterwards.
  const Road roads[] = {
      {"TCI audio before start", ReceiverMode::TciAudio, RadioBackend::Rigctld, false, false,
       "Start the TCI receiver before tuning.", ""},
      {"TCI I/Q", ReceiverMode::TciIq, RadioBackend::N1mmUdp, true, true, "", "tune 7030000"},
      {"N1MM even while busy", ReceiverMode::Audio, RadioBackend::N1mmUdp, false, true,
       "N1MM UDP Broadcast is read-only.", ""},
      {"request in flight", ReceiverMode::SdrIq, RadioBackend::Flrig, false, true,
       "CAT request in progress.", ""},
      {"no backend while busy", ReceiverMode::Audio, RadioBackend::None, false, true,
       "CAT request in progress.", ""},
      {"no backend", ReceiverMode::Audio, RadioBackend::None, false, false, "CAT is disabled.", ""},
      {"OmniRig", ReceiverMode::SdrConsole, RadioBackend::OmniRig, false, false,
       "Confirm OmniRig tuning in Kestrune.", ""},
      {"FLrig", ReceiverMode::SdrConsole, RadioBackend::Flrig, false, false, "",
       "tune 7030000, status"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.label);
    // A fresh window per road, so no log or settings leak from one road into the next.
    RecordingWindow window;
    window.current.mode = road.mode;
    window.current.radio.backend = road.backend;
    window.tci = road.tci;
    window.inFlight = road.inFlight;
    EXPECT_EQ(runDovuzirCommand("DOVUZIR/QSY 7030", window), road.reply);
    EXPECT_EQ(window.log, road.log);
  }
}

// While settings are open, every line is answered the same way and nothing is done, even a line
// that is no DOVUZIR command at all.
TEST(DovuzirCommands, SettingsOpenAnswersEveryLine) {
  RecordingWindow window;
  window.open = true;
  expectLines(window, {
                          {"DOVUZIR/START", "Settings are open.", ""},
                          {"DOVUZIR/SETT", "Settings are open.", ""},
                          {"DOVUZIR/QSY ABC", "Settings are open.", ""},
                          {"HELLO", "Settings are open.", ""},
                      });
}

// SETT reports the validation level, "CQ" only when cqOnly is set, and the decoder range converted
// to radio kilohertz through the frame.
TEST(DovuzirCommands, SettReportsTheDecodingRangeInRadioKilohertz) {
  struct SettCase {
    const char* label;
    ValidationLevel level;
    bool cqOnly;
    RadioHz origin;
    int direction;
    std::optional<std::pair<int, int>> range;
    const char* reply;
  };
  // Lower sideband, origin 7030600, direction -1: offset 100 gives 7030500 and offset 3000 gives
  // 7027600, and the reply lists the lower edge first as 7027.6-7030.5. An origin of 0 or no
  // decoder range gives 0.0-0.0.
  const SettCase cases[] = {
      {"upper sideband",
       ValidationLevel::Normal,
       true,
       14'000'000,
       1,
       {{100, 3000}},
       "SETT: vlNormal CQ 14000.1-14003.0"},
      {"lower sideband, lower edge first",
       ValidationLevel::Minimal,
       false,
       7'030'600,
       -1,
       {{100, 3000}},
       "SETT: vlMinimal 7027.6-7030.5"},
      {"I/Q band",
       ValidationLevel::Aggressive,
       false,
       3'550'000,
       1,
       {{-24000, 24000}},
       "SETT: vlAggressive 3526.0-3574.0"},
      {"no dial read yet",
       ValidationLevel::Paranoid,
       false,
       0,
       1,
       {{100, 3000}},
       "SETT: vlParanoid 0.0-0.0"},
      {"no decoder", ValidationLevel::Normal, true, 14'000'000, 1, std::nullopt,
       "SETT: vlNormal CQ 0.0-0.0"},
  };
  for (const SettCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingWindow window;
    window.current.calls.validation = c.level;
    window.current.network.cqOnly = c.cqOnly;
    // Frame and range are the only window values SETT reads besides the settings. The empty log
    // checked below shows it asks the window to do nothing.
    window.frame = {c.origin, c.direction};
    window.range = c.range;
    EXPECT_EQ(runDovuzirCommand("DOVUZIR/SETT", window), c.reply);
    EXPECT_EQ(window.log, "");
  }
}

// Exceptions thrown by the window come back as the reply text instead of escaping
// runDovuzirCommand.
TEST(DovuzirCommands, FailuresBecomeReplies) {
  RecordingWindow window;
  window.current.radio.backend = RadioBackend::Rigctld;
  window.startError = "No audio input is available.";
  // A failed start refreshes neither the status bar nor the waterfall.
  expectLines(window, {{"DOVUZIR/START", "No audio input is available.", "start"}});

  // TCI audio with capture active gets as far as the tune request. Its exception text becomes the
  // reply, and no status call follows.
  window.current.mode = ReceiverMode::TciAudio;
  window.tci = true;
  window.tuneError = "The TCI receiver is still connecting.";
  expectLines(window,
              {{"DOVUZIR/QSY 7030", "The TCI receiver is still connecting.", "tune 7030000"}});

  // The LO goes back to what it was when the decoder cannot follow it.
  window.current.mode = ReceiverMode::SdrIq;
  // This centre differs from the 14000000 frame origin, so the log shows which value is restored:
  // setCenterHz is called again with 10000000.
  window.current.centerHz = 10'000'000;
  window.rangeFails = true;
  expectLines(window,
              {{"DOVUZIR/LO_FREQ 7000000", "Could not shift libkeyloom to the new I/Q center.",
                "center 7000000, range from 14000000, center 10000000"}});
  // The restore goes through setCenterHz, so current holds the old centre again.
  EXPECT_EQ(window.current.centerHz, 10'000'000);
}

// settingsOpen throws an int, which is no std::exception. The handler still answers with the
// generic reply.
TEST(DovuzirCommands, AFailureThatIsNoStandardExceptionStillGetsAReply) {
  class Throwing final : public DovuzirTarget {
   public:
    bool settingsOpen() const override { throw 42; }
    const AppSettings& settings() const override { return current; }
    bool tciCaptureActive() const override { return false; }
    bool catRequestInFlight() const override { return false; }
    void start() override {}
    void stop() override {}
    void status() override {}
    void repaint() override {}
    void requestSilentTune(RadioHz) override {}
    RadioFrame radioFrame() const override { return {}; }
    std::optional<std::pair<int, int>> decoderRange() const override { return std::nullopt; }
    void setCenterHz(RadioHz) override {}
    void applyDecodeRange(std::optional<RadioHz>) override {}
    LoggerStatusMap& loggerStatus() override { return statuses; }
    void clearChannels() override {}
    void refreshChannels() override {}
    void remergeChannels() override {}
    AppSettings current;
    LoggerStatusMap statuses;
  } window;
  EXPECT_EQ(runDovuzirCommand("DOVUZIR/START", window), "Command failed.");
}

// The logger status map holds at most 1024 calls. A new call beyond that removes the smallest key
// in byte order, not the one stored first.
TEST(DovuzirCommands, TheThousandAndTwentyFifthCallEvictsTheFirstInByteOrder) {
  RecordingWindow window;
  char call[16];
  for (int i = 0; i < 1024; ++i) {
    // K0000AB to K1023AB. The four zero-padded digits make byte order match insertion order, so
    // the first stored call is also the first sorted.
    std::snprintf(call, sizeof call, "K%04dAB", i);
    ASSERT_EQ(runDovuzirCommand(std::string("DOVUZIR/STATUS ") + call + " 7030 DUPE", window), "");
  }
  ASSERT_EQ(window.statuses.size(), 1024u);
  // Stored again when full: nothing goes.
  EXPECT_EQ(runDovuzirCommand("DOVUZIR/STATUS K0000AB 14030 BNDCTY", window), "");
  EXPECT_EQ(window.statuses.size(), 1024u);
  // Storing an existing call again replaces both its colour and its frequency, here 14030 kHz as
  // 14030000 Hz.
  EXPECT_EQ(window.statuses.at("K0000AB").color, 0x895607u);
  EXPECT_EQ(window.statuses.at("K0000AB").hz, 14'030'000);
  // A new call: the one sorting first goes, whenever it was stored.
  EXPECT_EQ(runDovuzirCommand("DOVUZIR/STATUS W1AW 7030 NOTCFM", window), "");
  EXPECT_EQ(window.statuses.size(), 1024u);
  EXPECT_FALSE(window.statuses.contains("K0000AB"));
  EXPECT_TRUE(window.statuses.contains("K0001AB"));
  EXPECT_EQ(window.statuses.at("W1AW").color, 0x215785u);
  // "A..." sorts before "K...": it stays, and K0001AB goes.
  EXPECT_EQ(runDovuzirCommand("DOVUZIR/STATUS AA1AA 7030 DUPE", window), "");
  EXPECT_TRUE(window.statuses.contains("AA1AA"));
  EXPECT_FALSE(window.statuses.contains("K0001AB"));
}

// Under a German locale, whose decimal separator is a comma, SETT still writes a point, and QSY
// reads only a point.
TEST(DovuzirCommands, NumbersUseAPointInAnyLocale) {
  // Both the C++ global locale and the C locale are switched. Stream-based and printf-style
  // formatting in the handler therefore both see German.
  const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  RecordingWindow window;
  window.current.radio.backend = RadioBackend::Rigctld;
  window.current.network.cqOnly = false;
  window.frame.origin = 14'000'000;
  const std::string sett = runDovuzirCommand("DOVUZIR/SETT", window);
  const std::string comma = runDovuzirCommand("DOVUZIR/QSY 14025,5", window);
  const std::string point = runDovuzirCommand("DOVUZIR/QSY 14025.5", window);
  // Restored before any check, so the switch back happens whatever the results below.
  std::locale::global(previous);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(sett, "SETT: vlNormal 14000.1-14003.0");
  EXPECT_EQ(comma, qsyUsage);
  EXPECT_EQ(point, "");
  // Only the point line reached the window. The comma line was refused with the usage text and
  // left no log entry.
  EXPECT_EQ(window.log, "tune 14025500, status");
}

}  // namespace
}  // namespace kestrune
