/*
 * Checks the TCI text protocol helpers against fixed tables. The tables cover splitting a received
 * message into ';'-terminated commands, reading hertz values, building the start and stop
 * sequences for an audio or I/Q stream, the VFO query and set, and the SPOT command. Each case
 * pairs an input with the exact text expected, so the wire format is fixed character by character.
 * parsed turns the parser's results into owning structs that compare with ==, so whole vectors can
 * be checked in one EXPECT_EQ.
 */
#include "tci/tci_text_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// An owning form of a parsed command. hasArguments tells "X;" (false) from "X:;" (true with empty
// arguments), which the arguments string alone cannot.
struct ParsedCommand {
  std::string name;
  std::string arguments;
  bool hasArguments;
  bool operator==(const ParsedCommand&) const = default;
};

std::vector<ParsedCommand> parsed(std::string_view message) {
  std::vector<ParsedCommand> commands;
  // std::string(c.arguments) gives each result its own storage, so the returned vector is
  // independent of the message text.
  for (const TciCommand& c : parseTciMessage(message)) {
    commands.push_back({c.name, std::string(c.arguments), c.hasArguments});
  }
  return commands;
}

struct MessageCase {
  std::string message;
  std::vector<ParsedCommand> expected;
  const char* label;
};

// A command counts only once its ';' arrives. Blanks before a command are skipped, only a-z are
// upper-cased in the name, and the first ':' splits name from arguments. For example,
// "a;b:c;trailing" gives A, then B with arguments "c", and drops "trailing".
TEST(TciTextProtocol, MessagesSplitIntoTerminatedCommands) {
  const MessageCase cases[] = {
      {"ready;", {{"READY", "", false}}, "lower-case name capitalised"},
      {" \r\nREADY;", {{"READY", "", false}}, "leading blanks skipped"},
      {"\tvfo:0,0,7025000;", {{"VFO", "0,0,7025000", true}}, "arguments kept"},
      {"vfo:0,0,7025000", {}, "no terminator: nothing"},
      {"a;b:c;trailing", {{"A", "", false}, {"B", "c", true}}, "text after the last ';' dropped"},
      {"; ;\r\n;", {}, "empty commands skipped"},
      {"modulation :0, cw ;", {{"MODULATION ", "0, cw ", true}}, "nothing trimmed inside"},
      {"dds:0,1:2;", {{"DDS", "0,1:2", true}}, "only the first ':' separates"},
      {"x:;", {{"X", "", true}}, "empty arguments after ':'"},
      {"\xc3\xa9t\xc3\xa9:1;", {{"\xc3\xa9T\xc3\xa9", "1", true}}, "only a-z change"},
      {"", {}, "empty message"},
  };
  // The label is streamed into the failure message, so a failing row can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.message), c.expected) << c.label;
}

struct HertzCase {
  std::string text;
  std::optional<RadioHz> expected;
};

// Only plain decimal digits are read, and the value must lie from 1 to 100'000'000'000 inclusive.
// Leading zeros are allowed, so "0007025000" is 7025000. Signs, blanks, fractions, hex and a
// 20-digit value too large for 64 bits all give nullopt rather than a wrapped number.
TEST(TciTextProtocol, HertzMustBeDigitsWithinOneHertzToOneHundredGigahertz) {
  const HertzCase cases[] = {
      {"7025000", 7025000},
      {"1", 1},
      {"100000000000", 100'000'000'000},
      {"100000000001", std::nullopt},
      {"0", std::nullopt},
      {"-7025000", std::nullopt},
      {"+7025000", std::nullopt},
      {"7025000.5", std::nullopt},
      {" 7025000", std::nullopt},
      {"7025000 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0007025000", 7025000},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTciHertz(c.text), c.expected) << c.text;
}

// For audio the sequence selects VFO A, sets modulation, channels, sample type and rate, then
// starts. For I/Q it sends DDS and the I/Q rate instead. The receiver number is the first argument
// of every command, and the stop command carries only that number.
TEST(TciTextProtocol, StartAndStopSequencesFollowTheStream) {
  struct Case {
    const char* label;
    int receiver;
    bool iq;
    int rate;
    std::vector<std::string> start;
    std::string stop;
  };
  const Case cases[] = {
      {"audio on receiver 1 at 12 kHz",
       1,
       false,
       12000,
       {"VFO:1,0;", "MODULATION:1;", "AUDIO_STREAM_CHANNELS:1;",
        "AUDIO_STREAM_SAMPLE_TYPE:float32;", "AUDIO_SAMPLERATE:12000;", "AUDIO_START:1;"},
       "AUDIO_STOP:1;"},
      {"I/Q on receiver 0 at 192 kHz",
       0,
       true,
       192000,
       {"VFO:0,0;", "DDS:0;", "IQ_SAMPLERATE:192000;", "IQ_START:0;"},
       "IQ_STOP:0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One setup feeds both the start and the stop check, so the two are tested for the same
    // receiver and stream kind.
    const TciSessionSetup setup = tciStreamSetup(c.receiver, c.iq, c.rate);
    EXPECT_EQ(tciStartCommands(setup), c.start);
    EXPECT_EQ(tciStopCommand(setup), c.stop);
  }
}

// The second VFO argument is 0 whatever the stream kind. The top of the hertz range, 100 GHz, is
// written in full, with no separators.
TEST(TciTextProtocol, VfoCommandsAddressVfoAOfTheReceiver) {
  EXPECT_EQ(tciVfoQuery(tciStreamSetup(1, true, 48000)), "VFO:1,0;");
  EXPECT_EQ(tciVfoSet(tciStreamSetup(0, false, 48000), 14025000), "VFO:0,0,14025000;");
  EXPECT_EQ(tciVfoSet(tciStreamSetup(0, false, 48000), 100'000'000'000), "VFO:0,0,100000000000;");
}

struct SpotCase {
  TciSpot spot;
  std::optional<std::string> expected;
  const char* label;
};

// The call must be 1 to 19 bytes with no lower case, blank or ';', and '/' is allowed. The
// frequency must lie in the same 1 Hz to 100 GHz range as parseTciHertz. Anything else gives
// nullopt, never a shortened command. The last field is the SNR in dB, the speed in WPM, then CQ
// or DE, and CQ wins when both flags are set.
TEST(TciTextProtocol, SpotCommandIsByteExactAndRejectsBadCallsAndFrequencies) {
  const SpotCase cases[] = {
      {{"Q1ABC", 7025000, 12, 24, true, false},
       "SPOT:Q1ABC,CW,7025000,4294951271,12 dB 24 WPM CQ;",
       "CQ"},
      {{"Q1ABC", 7025000, -3, 24, false, true},
       "SPOT:Q1ABC,CW,7025000,4294951271,-3 dB 24 WPM DE;",
       "DE with negative SNR"},
      {{"Q1ABC", 7025000, 0, 18, true, true},
       "SPOT:Q1ABC,CW,7025000,4294951271,0 dB 18 WPM CQ;",
       "CQ wins over DE"},
      {{"Q1ABC/P", 1, 5, 30, false, false},
       "SPOT:Q1ABC/P,CW,1,4294951271,5 dB 30 WPM;",
       "no mark, lowest frequency"},
      {{"Q", 100'000'000'000, 1, 1, false, false},
       "SPOT:Q,CW,100000000000,4294951271,1 dB 1 WPM;",
       "one byte, highest frequency"},
      {{"Q1ABCDEFGHIJKLMNOPQ", 7025000, 1, 20, false, false},
       "SPOT:Q1ABCDEFGHIJKLMNOPQ,CW,7025000,4294951271,1 dB 20 WPM;",
       "19 bytes"},
      {{"Q1ABCDEFGHIJKLMNOPQR", 7025000, 1, 20, false, false}, std::nullopt, "20 bytes"},
      {{"q1abc", 7025000, 1, 20, false, false}, std::nullopt, "lower case"},
      {{"", 7025000, 1, 20, false, false}, std::nullopt, "empty call"},
      {{"Q1 AB", 7025000, 1, 20, false, false}, std::nullopt, "blank"},
      {{"Q1AB;X", 7025000, 1, 20, false, false}, std::nullopt, "terminator in the call"},
      {{"Q1AB", 0, 1, 20, false, false}, std::nullopt, "0 Hz"},
      {{"Q1AB", -7025000, 1, 20, false, false}, std::nullopt, "negative"},
      {{"Q1AB", 100'000'000'001, 1, 20, false, false}, std::nullopt, "above 100 GHz"},
  };
  for (const auto& c : cases) EXPECT_EQ(tciSpotCommand(c.spot), c.expected) << c.label;
}

}  // namespace
}  // namespace kestrune
