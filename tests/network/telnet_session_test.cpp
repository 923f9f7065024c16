/*
 * Drives a TelnetSession as a network transport would: one byte at a time, collecting whatever the
 * session queued during each call. Each send builds a Context from the fixture's current settings,
 * spot history, recording command handler and fixed clock. Tests can therefore change settings or
 * the handler's reply between sends and see the effect on the next line. Tests that need a clean
 * state assign a new session instead of building a new fixture. Together they cover telnet
 * negotiation, line editing and line endings, login with callsign and optional password, refusing
 * HTTP probes, SH/DX, cluster and DOVUZIR commands, and the input and output size limits.
 */
#include "network/telnet_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// A constant wall-clock time; the prompt shows it as a minute-precision UTC stamp, so prompt must
// change whenever this value does.
const system_clock::time_point exampleTime =
    sys_days{year{2025} / January / 5} + hours{12} + minutes{34};
// The reply to a good login and to every later line: the upper-cased callsign, a fixed name and
// the time from exampleTime, ended with CRLF.
const std::string prompt = "K1ABC de DOVUZIR 2025-01-05 12:34Z Kestrune >\r\n";
const std::string iac = "\xff";
const std::string help = "Commands: SH/DX [count], BYE\r\n";
// The help text lists the DOVUZIR commands only while settings.commands is true, as
// ClusterCommandsAndHelp shows.
const std::string helpWithCommands =
    "Commands: SH/DX [count], BYE, DOVUZIR/SETT, DOVUZIR/START, DOVUZIR/STOP, DOVUZIR/QSY, "
    "DOVUZIR/LO_FREQ, DOVUZIR/STATUS\r\n";

class TelnetSessionTest : public ::testing::Test {
 protected:
  // Feeds the bytes as a transport would and returns what the session queued meanwhile.
  std::string send(const std::string& bytes) {
    // Clearing first makes the return value hold only the bytes queued during this call, not
    // replies left over from earlier sends.
    session.output.clear();
    // The context is rebuilt on every call, so edits to settings, history or reply made between
    // sends apply to the next byte.
    const TelnetSession::Context context{settings, history, handler, clock};
    for (const char c : bytes) {
      // Input stops once the session has failed or is closing, as a transport would stop reading;
      // this is why "bye\r\nsh/dx\r\n" yields only the farewell.
      if (session.failed || session.closing) break;
      // The cast keeps bytes above 0x7f, such as the IAC byte, from reaching the session as
      // negative values.
      session.input(static_cast<unsigned char>(c), context);
    }
    return session.output;
  }

  // A fatal assertion here ends only this helper, so callers keep running after a failed login.
  void login() { ASSERT_EQ(send("k1abc\r\n"), prompt); }

  void storeSpots(int count) {
    for (int i = 0; i < count; ++i) {
      // Each stored spot's text carries its own CRLF; SH/DX replays these texts verbatim, newest
      // first.
      history.add(
          {"K" + std::to_string(i), "line " + std::to_string(i) + "\r\n", 7000000, {}, false});
    }
  }

  NetworkSettings settings;
  SpotHistory history;
  std::vector<std::string> commands;
  // The text the handler returns for every forwarded line; a test clears it to check that an empty
  // reply produces only the prompt.
  std::string reply = "Done.";
  // Records every line that reaches the handler, so tests can check how lines were normalised and
  // that refused commands never got through.
  CommandHandler handler = [this](const std::string& line) {
    commands.push_back(line);
    return reply;
  };
  // Both clocks return constants, so every prompt carries the same time stamp.
  NetworkClock clock{[] { return steady_clock::time_point{}; }, [] { return exampleTime; }};
  TelnetSession session{steady_clock::time_point{}};
};

TEST_F(TelnetSessionTest, RefusesEveryOptionAndAnswersAreYouThere) {
  const struct {
    std::string bytes;
    std::string reply;
    const char* label;
  } cases[] = {
      {iac + "\xfd\x01", iac + "\xfc\x01", "DO ECHO refused"},
      {iac + "\xfd\x18", iac + "\xfc\x18", "DO terminal type refused"},
      {iac + "\xfb\x18", iac + "\xfe\x18", "WILL terminal type refused"},
      {iac + "\xfb\x1f", iac + "\xfe\x1f", "WILL window size refused"},
      {iac + "\xfb\x01", iac + "\xfe\x01", "WILL ECHO refused"},
      {iac + "\xfc\x01" + iac + "\xfe\x01", "", "WONT and DONT unanswered"},
      {iac + "\xf6", "[Kestrune is here]\r\n", "AYT"},
      {iac + "\xfa\x1f\x00\x50\x00\x18"s + iac + "\xf0", "", "subnegotiation skipped"},
      {iac + "\xf1" + iac + "\xf9" + iac + "\xf2" + iac + "\xf4", "", "NOP GA DM IP ignored"},
  };
  // Each case runs on a new session; logging in afterwards proves the negotiation bytes left
  // nothing in the line buffer.
  for (const auto& c : cases) {
    session = TelnetSession{steady_clock::time_point{}};
    EXPECT_EQ(send(c.bytes), c.reply) << c.label;
    // The line editor is untouched: the callsign still arrives whole.
    EXPECT_EQ(send("k1abc\r\n"), prompt) << c.label;
  }
}

TEST_F(TelnetSessionTest, TelnetCommandsEditTheLineWithoutEcho) {
  const struct {
    std::string bytes;
    std::string reply;
    const char* label;
  } cases[] = {
      {"k1" + iac + "\xf6" + "abc\r\n", "[Kestrune is here]\r\n" + prompt, "AYT inside a line"},
      {"k1abx" + iac + "\xf7" + "c\r\n", prompt, "EC erases one byte"},
      {"junk" + iac + "\xf8" + "k1abc\r\n", prompt, "EL erases the line"},
      {"k1abd\x08"
       "c\r\n",
       prompt, "backspace"},
      {"k1abd\x7f"
       "c\r\n",
       prompt, "delete"},
      {"\x08k1abc\r\n", prompt, "backspace on an empty line"},
      {"k1" + iac + iac + "abc\r\n", prompt, "IAC IAC never reaches the line"},
      {"k1" + iac + "\xfa\x01\x02" + iac + iac + "\x03" + iac + "\xf0" + "abc\r\n", prompt,
       "escaped IAC inside a subnegotiation"},
      {"k1a\x01\x1b"
       "bc\r\n",
       prompt, "other control bytes ignored"},
      {"k1abc\r\0"s, prompt, "CR NUL"},
      {"k1abc\r", prompt, "lone CR"},
      {"k1abc\n", prompt, "lone LF"},
      {"\r\n\n\r\nk1abc\r\n", prompt, "empty lines before login ignored"},
  };
  // Each case starts a new session; the expected replies contain no echoed bytes, only the prompt
  // or the AYT text.
  for (const auto& c : cases) {
    session = TelnetSession{steady_clock::time_point{}};
    EXPECT_EQ(send(c.bytes), c.reply) << c.label;
  }
}

// CR LF, CR NUL, a lone CR and a lone LF each end one line, but LF CR ends two.
TEST_F(TelnetSessionTest, LineEndsCountOnceEach) {
  login();
  EXPECT_EQ(send("\r\n"), prompt);
  EXPECT_EQ(send("\r\0"s), prompt);
  EXPECT_EQ(send("\n\r"), prompt + prompt) << "LF CR ends two lines";
  EXPECT_EQ(send("\r"), prompt);
  // The CR from the previous send is remembered across calls, so this LF is swallowed as part of
  // it.
  EXPECT_EQ(send("\n"), "") << "LF after CR belongs to it";
  EXPECT_EQ(send("\n"), prompt);
}

TEST_F(TelnetSessionTest, CallsignsAreNormalisedAndChecked) {
  // Blanks and tabs around the callsign are trimmed and letters are upper-cased before the check.
  EXPECT_EQ(send("  k1abc \t\r\n"), prompt);
  EXPECT_EQ(session.loginState, TelnetSession::loggedIn);

  session = TelnetSession{steady_clock::time_point{}};
  // Ordinary words and a slash with nothing after it are refused, while a suffix after the slash
  // such as /P is accepted.
  EXPECT_EQ(send("hello\r\n"), "Please enter a valid callsign: ");
  EXPECT_EQ(send("k1/\r\n"), "Please enter a valid callsign: ");
  EXPECT_EQ(send("w1aw/p\r\n"), "W1AW/P de DOVUZIR 2025-01-05 12:34Z Kestrune >\r\n");
}

TEST_F(TelnetSessionTest, PasswordIsAskedWithEchoOfferedAndCheckedOnce) {
  // Trailing space and case both count: the wrong attempts below differ from this password only by
  // case, one space, or a missing letter.
  settings.requirePassword = true;
  settings.password = "Secret ";
  const std::string willEcho = iac + "\xfb\x01";
  const std::string wontEcho = iac + "\xfc\x01";
  // The willEcho bytes come just before the password prompt and the wontEcho bytes before the
  // prompt that follows a good password.
  EXPECT_EQ(send("k1abc\r\n"), willEcho + "Please enter your password: ");
  // Agreeing to the offered option draws no reply, unlike the DO for a different option on the
  // next line, which is refused.
  EXPECT_EQ(send(iac + "\xfd\x01"), "") << "the client agrees to the offered echo";
  EXPECT_EQ(send(iac + "\xfd\x03"), iac + "\xfc\x03");
  EXPECT_EQ(send("Secret \r\n"), wontEcho + prompt);
  EXPECT_TRUE(session.loggedInAndOpen());

  const char* wrong[] = {"Secret", "secret ", "Secret  ", "Secre ", "x"};
  for (const char* attempt : wrong) {
    session = TelnetSession{steady_clock::time_point{}};
    send("k1abc\r\n");
    // Only the rejection comes back: one wrong attempt closes the session, so the correct password
    // on the following line is never read.
    EXPECT_EQ(send(std::string(attempt) + "\r\nSecret \r\n"), "Incorrect password.\r\n") << attempt;
    EXPECT_TRUE(session.closing) << attempt;
    EXPECT_NE(session.loginState, TelnetSession::loggedIn) << attempt;
  }
}

// Before login, a line that looks like an HTTP request line or header marks the session failed.
// "get k1abc" and ": K1ABC" are not taken for one.
TEST_F(TelnetSessionTest, HttpRequestsBeforeLoginAreDropped) {
  const struct {
    const char* line;
    bool dropped;
  } cases[] = {
      {"GET / HTTP/1.1", true},
      {"POST /cluster HTTP/1.1", true},
      {"OPTIONS * HTTP/1.1", true},
      {"Host: 127.0.0.1:7300", true},
      {"User-Agent: Mozilla/5.0", true},
      {"Content-Type:text/plain", true},
      {"x HTTP/1.0", true},
      {"K1ABC", false},
      {"get k1abc", false},
      {"hello world", false},
      {": K1ABC", false},
  };
  for (const auto& c : cases) {
    session = TelnetSession{steady_clock::time_point{}};
    send(std::string(c.line) + "\r\n");
    EXPECT_EQ(session.failed, c.dropped) << c.line;
  }
}

// The count is optional and may have a plus sign and surrounding blanks. It must be a positive
// value that fits in a 32-bit int: 2147483647 lists all five spots, while 2147483648 gets the
// usage text. A count above the number of stored spots lists them all.
TEST_F(TelnetSessionTest, ShDxListsTheNewestSpotsOrShowsUsage) {
  storeSpots(5);
  const std::string newest3 = "line 4\r\nline 3\r\nline 2\r\n";
  const std::string all = newest3 + "line 1\r\nline 0\r\n";
  const std::string usage = "Usage: SH/DX [count]\r\n";
  const struct {
    const char* line;
    std::string reply;
  } cases[] = {
      {"sh/dx 3", newest3},
      {"SHOW/DX 3", newest3},
      {"sh/dx", all},
      {"sh/dx   +3  ", newest3},
      {"sh/dx 50", all},
      {"sh/dx 0", usage},
      {"sh/dx -2", usage},
      {"sh/dx 3x", usage},
      {"sh/dx 3 4", usage},
      {"sh/dx x", usage},
      {"sh/dx 2147483647", all},
      {"sh/dx 2147483648", usage},
      {"sh/dx 99999999999999999999", usage},
  };
  login();
  for (const auto& c : cases)
    EXPECT_EQ(send(std::string(c.line) + "\r\n"), c.reply + prompt) << c.line;

  history.clear();
  // With no spots stored, SH/DX sends nothing before the prompt.
  EXPECT_EQ(send("sh/dx\r\n"), prompt);
}

TEST_F(TelnetSessionTest, ClusterCommandsAndHelp) {
  login();
  EXPECT_EQ(send("set/nodx\r\n"), "DX spots disabled.\r\n" + prompt);
  EXPECT_FALSE(session.dxSpots);
  EXPECT_EQ(send("SET/DX\r\n"), "DX spots enabled.\r\n" + prompt);
  EXPECT_TRUE(session.dxSpots);
  EXPECT_EQ(send("unset/dx\r\n"), "DX spots disabled.\r\n" + prompt);
  // A command with an unexpected argument falls back to the help text, just as an unknown command
  // does.
  EXPECT_EQ(send("set/dx on\r\n"), help + prompt);
  EXPECT_EQ(send("what\r\n"), help + prompt);
  settings.commands = true;
  EXPECT_EQ(send("what\r\n"), helpWithCommands + prompt);
  // QUIT and BYE both close the session.
  EXPECT_EQ(send("quit\r\n"), "CU AGN!\r\n");
  EXPECT_TRUE(session.closing);

  session = TelnetSession{steady_clock::time_point{}};
  login();
  EXPECT_EQ(send("bye\r\nsh/dx\r\n"), "CU AGN!\r\n") << "nothing is read after BYE";
}

TEST_F(TelnetSessionTest, CtrlDClosesOnlyOnAnEmptyLine) {
  login();
  // Ctrl-D on a non-empty line is ignored and the typed text stays: the next CRLF submits "sh",
  // which is answered with help.
  EXPECT_EQ(send("sh\x04"), "");
  EXPECT_FALSE(session.closing);
  EXPECT_EQ(send("\r\n\x04"), help + prompt + "CU AGN!\r\n");
  EXPECT_TRUE(session.closing);
}

// DOVUZIR lines are refused unless settings.commands is true. With restrictUser set, they are
// refused for every callsign except commandUser. Refused lines never reach the handler.
TEST_F(TelnetSessionTest, DovuzirLinesReachTheHandlerWhenAllowed) {
  login();
  EXPECT_EQ(send("dovuzir/status\r\n"),
            "DOVUZIR commands are disabled for this user.\r\n" + prompt);
  EXPECT_TRUE(commands.empty());

  settings.commands = true;
  // Outer blanks are trimmed and ASCII letters upper-cased, while the inner tab and the UTF-8
  // bytes pass unchanged.
  EXPECT_EQ(send("  dovuzir/qsy 14025.3\t\xc3\xa9x \r\n"), "Done.\r\n" + prompt);
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0], "DOVUZIR/QSY 14025.3\t\xc3\xa9X");
  reply.clear();
  EXPECT_EQ(send("DOVUZIR/STOP\r\n"), prompt) << "an empty reply sends only the prompt";

  settings.restrictUser = true;
  settings.commandUser = "N0CALL";
  EXPECT_EQ(send("dovuzir/stop\r\n"), "DOVUZIR commands are disabled for this user.\r\n" + prompt);
  // Still two: the restricted user's line was refused before the handler.
  EXPECT_EQ(commands.size(), 2U);

  session = TelnetSession{steady_clock::time_point{}};
  send("n0call\r\n");
  send("dovuzir/start\r\n");
  EXPECT_EQ(commands.size(), 3U);
}

TEST_F(TelnetSessionTest, LinesAreLimitedTo512Bytes) {
  login();
  settings.commands = true;
  // 8 + 504 = 512 bytes, the longest line accepted.
  const std::string longest = "DOVUZIR/" + std::string(504, 'X');
  send(longest + "\r\n");
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0], longest);
  EXPECT_FALSE(session.failed);
  // The 513th byte fails the session at once, without waiting for a line end.
  send(longest + "Y");
  EXPECT_TRUE(session.failed);
}

TEST_F(TelnetSessionTest, OutputNeverExceedsItsLimit) {
  // Leaves room for exactly one three-byte negotiation reply.
  session.queue(std::string(TelnetSession::maxOutput - 3, 'a'));
  session.negotiate(251, 1);
  EXPECT_EQ(session.output.size(), TelnetSession::maxOutput);
  EXPECT_FALSE(session.failed);
  // A reply that would not fit is dropped whole and fails the session, so the output stays at its
  // limit instead of being truncated.
  session.negotiate(251, 1);
  EXPECT_EQ(session.output.size(), TelnetSession::maxOutput);
  EXPECT_TRUE(session.failed);
}

}  // namespace
}  // namespace kestrune
