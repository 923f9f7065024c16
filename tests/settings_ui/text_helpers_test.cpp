/*
 * Checks two text helpers. The tooltip table holds a fixed set of labels and gives a generic text
 * for any other label. The SCP status line describes a file state in English, and in Chinese while
 * the catalogue is loaded. The test also checks that state against a real temporary file.
 */
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/ffile.h>

#include "chinese_catalogue.h"
#include "settings_ui/scp_status.h"
#include "settings_ui/tooltips.h"

namespace kestrune {
namespace {

TEST(Tooltips, TableHoldsEveryRowAndFallsBackForOthers) {
  // A count of 51 rows; if a row is added or removed, this number must change with it.
  EXPECT_EQ(tooltips().size(), 51u);
  EXPECT_EQ(tooltipFor("Host"),
            "Enter the computer name or IP address of the selected radio control service.");
  EXPECT_EQ(tooltipFor("TCI sample rate"),
            "Choose the stream sample rate configured for the selected receiver in ExpertSDR.");
  // This label has no row, so it gets the generic text built from the label itself.
  EXPECT_EQ(tooltipFor("Keep callsigns for (seconds)"),
            "Configure Keep callsigns for (seconds) in Settings.");
  EXPECT_EQ(tooltipFor("host"), "Configure host in Settings.") << "labels are compared exactly";
}

TEST(ScpStatus, ShowsTheFileTimeOrThatThereIsNone) {
  // The status shows minutes only, so the 31 seconds must not appear in the expected texts.
  const wxDateTime may(1, wxDateTime::May, 2024, 18, 7, 31);
  const struct {
    ScpFileState state;
    const char* english;
    const char* chinese;
  } cases[] = {
      {ScpFileState{}, "Not downloaded", "尚未下载"},
      {ScpFileState{true, may}, "Updated: 2024-05-01 18:07", "更新时间：2024-05-01 18:07"},
      {ScpFileState{true, std::nullopt}, "Updated: unknown", "更新时间：未知"},
  };
  for (const auto& c : cases) EXPECT_EQ(scpStatusText(c.state), c.english);
  {
    // The same three states give the Chinese texts only while this object lives.
    const ChineseCatalogue chinese;
    ASSERT_TRUE(chinese.loaded());
    for (const auto& c : cases) EXPECT_EQ(scpStatusText(c.state), wxString::FromUTF8(c.chinese));
  }

  const wxString path = wxFileName::CreateTempFileName("kestrune-scp");
  ASSERT_FALSE(path.empty());
  // Only the modification time is set; the status is expected to show exactly that time.
  ASSERT_TRUE(wxFileName(path).SetTimes(nullptr, &may, nullptr));
  EXPECT_EQ(scpStatusText(scpFileState(path)), "Updated: 2024-05-01 18:07");
  ASSERT_TRUE(wxRemoveFile(path));
  // Once the file is gone, the state reads as not downloaded.
  EXPECT_EQ(scpStatusText(scpFileState(path)), "Not downloaded");
}

}  // namespace
}  // namespace kestrune
