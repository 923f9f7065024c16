#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/ffile.h>

#include "settings_ui/exception_message.h"
#include "settings_ui/scp_status.h"
#include "settings_ui/tooltips.h"

namespace {

TEST(Tooltips, TableHoldsEveryRowAndFallsBackForOthers) {
  EXPECT_EQ(tooltips().size(), 51u);
  EXPECT_EQ(tooltipFor("Host"), "Enter the computer name or IP address of the selected radio control service.");
  EXPECT_EQ(tooltipFor("TCI sample rate"),
            "Choose the stream sample rate configured for the selected receiver in ExpertSDR.");
  EXPECT_EQ(tooltipFor("Keep callsigns for (seconds)"), "Configure Keep callsigns for (seconds) in Settings.");
  EXPECT_EQ(tooltipFor("host"), "Configure host in Settings.") << "labels are compared exactly";
}

TEST(ExceptionMessage, TrimsTranslatesAndNeverShowsNothing) {
  const std::vector<std::pair<std::string, wxString>> cases = {
      {" Could not open the Telnet listener. Check its address and port.\n",
       "Could not open the Telnet listener. Check its address and port."},
      {" \r\n\t ", "The operation failed. No error details were available."},
      {"", "The operation failed. No error details were available."},
      {"Gr\xc3\xbc\xc3\x9f" "e", L"Gr\u00fc\u00dfe"},
      {"Line one\nline two", "Line one\nline two"},
  };
  for (const auto& [what, expected] : cases) {
    EXPECT_EQ(exceptionMessage(std::runtime_error(what)), expected) << what;
  }
  EXPECT_FALSE(exceptionMessage(std::runtime_error("bad \xff\xfe bytes")).empty());
}

TEST(ScpStatus, ShowsTheFileTimeOrThatThereIsNone) {
  EXPECT_EQ(scpStatusText(ScpFileState{}), "Not downloaded");
  const wxDateTime may(1, wxDateTime::May, 2024, 18, 7, 31);
  EXPECT_EQ(scpStatusText(ScpFileState{true, may}), "Updated 2024-05-01 18:07");

  const wxString path = wxFileName::CreateTempFileName("kestrune-scp");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(wxFileName(path).SetTimes(nullptr, &may, nullptr));
  EXPECT_EQ(scpStatusText(scpFileState(path)), "Updated 2024-05-01 18:07");
  ASSERT_TRUE(wxRemoveFile(path));
  EXPECT_EQ(scpStatusText(scpFileState(path)), "Not downloaded");
}

}  // namespace
