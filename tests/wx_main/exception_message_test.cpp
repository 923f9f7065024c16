#include "ui_text/exception_message.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* label;
  std::string what;
  wxString expected;
};

const wxString noDetails = "The operation failed. No error details were available.";

TEST(ExceptionMessage, TrimsDecodesAndFallsBack) {
  const Case cases[]{
      {"plain sentence", "Could not open the UDP spectrum socket.",
       "Could not open the UDP spectrum socket."},
      {"blank before, line break after",
       " Could not open the Telnet listener. Check its address and port.\n",
       "Could not open the Telnet listener. Check its address and port."},
      {"tabs and carriage returns", "\t\r\nNo audio.\r\n\t", "No audio."},
      {"inner white space kept", "  a  b\nc ", "a  b\nc"},
      {"UTF-8 decoded", "R\xC3\xA9seau \xE2\x80\xA6", wxString::FromUTF8("R\xC3\xA9seau \xE2\x80\xA6")},
      {"empty", "", noDetails},
      {"blanks and line breaks only", " \n \r\n\t ", noDetails},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exceptionMessage(std::runtime_error(c.what)), c.expected) << c.label;
}

TEST(ExceptionMessage, TextThatIsNotUtf8IsDecodedInTheLocaleEncoding) {
  // In the "C" locale the locale's decoder takes only ASCII, so stray Latin-1 bytes leave
  // nothing and the fixed sentence stands in; the message is never shown half-decoded.
  const std::string latin1 = "Caf\xE9 closed";
  const wxString shown = exceptionMessage(std::runtime_error(latin1));
  EXPECT_TRUE(shown == noDetails || shown == wxString("Caf\u00E9 closed")) << shown;
}

}  // namespace
