/*
 * Checks the text the telnet cluster port sends: spot lines in the live and listing column
 * layouts, their comment field, the blanking of control bytes, and the greeting, prompt and
 * selection lines. All times come from one fixed UTC instant, so every expected string is exact.
 */
#include "network/cluster_text.h"

#include <gtest/gtest.h>

#include "app_version.h"

#include <chrono>
#include <string>

namespace kestrune {
namespace {

// The greeting line naming the station starts so.
const std::string operatedBy = std::string("Kestrune ") + kestrune::appVersion + " is operated by ";

using namespace std::chrono;

// The 56 seconds never show: times print as 1234Z, cut to the minute rather than rounded.
const UtcTime exampleTime =
    sys_days{year{2025} / January / 5} + hours{12} + minutes{34} + seconds{56};

TEST(ClusterText, LiveSpotLineMatchesClusterColumns) {
  const std::string line =
      liveSpotLine("N0CALL", "K1ABC", 14025300, spotComment(12, 25, true, false), exampleTime);
  // 77 = 15 prefix + 9 frequency + 2 + 12 call + 1 + 30 comment + 1 + 5 time + 2 for CR LF; the
  // frequency is given in Hz and printed in kHz with one decimal.
  ASSERT_EQ(line.size(), 77U);
  // Columns are 1-based in the cluster layout; substr positions are 0-based.
  EXPECT_EQ(line.substr(0, 15), "DX de N0CALL-#:");
  EXPECT_EQ(line.substr(15, 9), "  14025.3");  // last digit in column 24
  EXPECT_EQ(line.substr(24, 2), "  ");
  EXPECT_EQ(line.substr(26, 12), "K1ABC       ");
  EXPECT_EQ(line.substr(38, 1), " ");
  EXPECT_EQ(line.substr(39, 30), "  12 dB  25 WPM  CQ           ");
  EXPECT_EQ(line.substr(69, 1), " ");
  EXPECT_EQ(line.substr(70, 5), "1234Z");
  EXPECT_EQ(line.substr(75), "\r\n");
}

TEST(ClusterText, ShDxLineMatchesListingColumns) {
  const std::string line =
      shDxLine("K1ABC", 14025300, spotComment(12, 25, true, false), exampleTime);
  // In the listing layout the frequency is 8 wide, followed by two spaces, the call 11 wide, the
  // date and the time, and the comment ends the line with no padding.
  EXPECT_EQ(line, " 14025.3  K1ABC       05-Jan-2025 1234Z   12 dB  25 WPM  CQ\r\n");
  EXPECT_EQ(line.substr(10, 11), "K1ABC      ");
  EXPECT_EQ(line.substr(22, 11), "05-Jan-2025");
  EXPECT_EQ(line.substr(34, 5), "1234Z");
  EXPECT_EQ(line.substr(40, 19), "  12 dB  25 WPM  CQ");
}

TEST(ClusterText, LongFieldsShiftTheLineInsteadOfBeingCut) {
  const std::string comment = spotComment(12, 25, false, true);
  // A 9-character station call makes an 18-character prefix: the 7-digit frequency needs one
  // column more than its field and follows the colon directly.
  const std::string nine = liveSpotLine("DL1ABCDEF", "K1ABC", 14025300, comment, exampleTime);
  EXPECT_EQ(nine.substr(0, 25), "DX de DL1ABCDEF-#:14025.3");
  EXPECT_EQ(nine.substr(25, 2), "  ");
  // One column over, everything after it moves right and the line grows from 77 to 78.
  EXPECT_EQ(nine.size(), 78U);
  // From 15 characters on the field is empty.
  const std::string long15 =
      liveSpotLine("AB1CDEFGHIJKLMN", "K1ABC", 7025000, comment, exampleTime);
  EXPECT_EQ(long15.substr(0, 30), "DX de AB1CDEFGHIJKLMN-#:7025.0");
  const std::string longCall =
      liveSpotLine("N0CALL", "VE3ABCDEFGHIJ/P", 3525100, comment, exampleTime);
  EXPECT_EQ(longCall.substr(15, 9), "   3525.1");
  EXPECT_EQ(longCall.substr(26, 16), "VE3ABCDEFGHIJ/P ");
  // A 15-character call overflows its 12-wide field by 3 and still keeps its separating space, so
  // the line is 80.
  EXPECT_EQ(longCall.size(), 80U);
}

TEST(ClusterText, CommentAlignsNumbersAndMarksCqOrDe) {
  const struct {
    int snr;
    int wpm;
    bool cq;
    bool de;
    const char* expected;
  } cases[] = {
      {12, 25, true, false, "  12 dB  25 WPM  CQ"},    {12, 25, true, true, "  12 dB  25 WPM  CQ"},
      {-3, 18, false, true, "  -3 dB  18 WPM  DE"},    {0, 5, false, false, "   0 dB   5 WPM"},
      {-123, 12345, false, false, "-123 dB12345 WPM"},
  };
  for (const auto& c : cases) {
    // Signal and speed are right-aligned four wide and push the rest of the line when longer; CQ
    // wins over DE when both are set, and with neither nothing is appended.
    EXPECT_EQ(spotComment(c.snr, c.wpm, c.cq, c.de), c.expected) << c.expected;
  }
}

TEST(ClusterText, ControlBytesFromOutsideAreBlanked) {
  const std::string comment = spotComment(1, 20, false, false);
  const std::string line = liveSpotLine(
      "N0\x1b"
      "CALL",
      "K1\r\nAB\x7f", 7025000, comment, exampleTime);
  EXPECT_EQ(line.substr(0, 16), "DX de N0 CALL-#:");
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line.find('\x7f'), std::string::npos);
  EXPECT_EQ(line.find("\r\n"), line.size() - 2);
  EXPECT_EQ(shDxLine("K1\tAB", 7025000, comment, exampleTime).substr(10, 11), "K1 AB      ");
  // Bytes below 0x20 and 0x7F become spaces; bytes from 0x80 up pass, so UTF-8 text such as the
  // greeting's city survives.
  EXPECT_EQ(blankControlBytes("a\x01\x1f\x7f\x80\xff"), "a   \x80\xff");
}

TEST(ClusterText, GreetingNamesTheStationWhenItHasACallsign) {
  const std::string welcome = "Welcome to the Kestrune Telnet cluster port!\r\n";
  const std::string request = "Please enter your callsign: ";
  // With no station call the operator line is left out; otherwise name, call, city and locator
  // appear as given, and the parts that are empty in these cases are omitted.
  EXPECT_EQ(greetingText({}), welcome + request);
  EXPECT_EQ(greetingText({"N0CALL", "", "", ""}), welcome + operatedBy + "N0CALL\r\n" + request);
  EXPECT_EQ(greetingText({"N0CALL", "Ann", "Springfield", "FN42"}),
            welcome + operatedBy + "Ann, N0CALL in Springfield (FN42)\r\n" + request);
  EXPECT_EQ(greetingText({"N0CALL", "A\tnn", "M\xc3\xbcnchen", ""}),
            welcome + operatedBy + "A nn, N0CALL in M\xc3\xbcnchen\r\n" + request);
}

TEST(ClusterText, PromptAndSelectionCarryUtcTime) {
  EXPECT_EQ(promptText("K1ABC", exampleTime), "K1ABC de DOVUZIR 2025-01-05 12:34Z Kestrune >\r\n");
  EXPECT_EQ(selectionLine("K1ABC", 14025300, exampleTime),
            "To ALL de DOVUZIR <1234Z> : Clicked on \"K1ABC\" at 14025.3\r\n");
  EXPECT_EQ(timeZ("%H%M", sys_days{year{1999} / December / 31} + hours{23} + minutes{59}), "2359");
}

}  // namespace
}  // namespace kestrune
