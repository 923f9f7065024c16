/*
 * Checks that, with the Chinese catalogue loaded, the program's texts come back in Chinese: plain
 * `_()` keys, menu titles and items passed through `translated`, trimmed exception messages, the
 * toolkit's own strings, file-dialog filters and status-bar fields. The `ChineseTexts` fixture
 * keeps one `ChineseCatalogue` alive for each test, and every test first asserts that it loaded,
 * so a missing catalogue fails there and not on a later text comparison. The status test also
 * activates `GermanNumbers` alongside the catalogue and checks the fields `statusView` builds from
 * one snapshot.
 */
#include <stdexcept>

#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/translation.h>

#include "chinese_catalogue.h"

#include "german_numbers.h"
#include "main_logic/commands_table.h"
#include "main_logic/status_bar.h"
#include "ui_text/exception_message.h"
#include "ui_text/translated.h"

namespace kestrune {
namespace {

// Each test gets a catalogue that stays loaded for the whole test body.
class ChineseTexts : public ::testing::Test {
 protected:
  ChineseCatalogue catalogue;
};

// Builds expected strings from UTF-8 literals, so the comparison does not depend on the locale's
// narrow-string encoding.
wxString chinese(const char* utf8) { return wxString::FromUTF8(utf8); }

TEST_F(ChineseTexts, KeysComeBackInChinese) {
  ASSERT_TRUE(catalogue.loaded());
  EXPECT_EQ(_("Receiver stopped"), chinese("接收已停止"));
  EXPECT_EQ(translated(menuBarSpec()[0].title), chinese("文件(&F)"));
  EXPECT_EQ(translated(menuBarSpec()[0].items[0].label), chinese("启动/停止接收机(&S)\tF2"));
  EXPECT_EQ(translated("Connecting to TCI…"), chinese("正在连接 TCI…"));
  // Library failures are translated when shown, after trimming.
  EXPECT_EQ(exceptionMessage(std::runtime_error(
                " Could not open the Telnet listener. Check its address and port.\n")),
            chinese("无法打开 Telnet 监听。请检查其地址和端口。"));
  // A message of only whitespace trims to nothing and becomes the translated no-details text.
  EXPECT_EQ(exceptionMessage(std::runtime_error(" \n")), chinese("操作失败。没有可用的错误详情。"));
  // A text the catalogue lacks stays as it is.
  EXPECT_EQ(exceptionMessage(std::runtime_error("Some other failure.")), "Some other failure.");
  // The toolkit's own texts come from its catalogue.
  EXPECT_EQ(wxGetTranslation("Browse"), chinese("浏览"));
}

// A file dialog's filter alternates descriptions and patterns; only the descriptions translate.
TEST_F(ChineseTexts, FileFiltersKeepTheirPatterns) {
  ASSERT_TRUE(catalogue.loaded());
  for (const char* filter : {"Callsign lists (*.dta;*.scp;*.txt)|*.dta;*.scp;*.txt|All files|*.*",
                             "SDRRepeater.dll|SDRRepeater.dll"}) {
    // The escape character '\0' turns escape handling off, so every '|' splits. Odd indices hold
    // the patterns.
    const wxArrayString english = wxSplit(filter, '|', '\0');
    const wxArrayString shown = wxSplit(translated(filter), '|', '\0');
    ASSERT_EQ(shown.size(), english.size()) << filter;
    for (std::size_t i = 1; i < english.size(); i += 2) EXPECT_EQ(shown[i], english[i]) << filter;
  }
  EXPECT_EQ(translated("Callsign lists (*.dta;*.scp;*.txt)|*.dta;*.scp;*.txt|All files|*.*"),
            chinese("呼号列表（*.dta;*.scp;*.txt）|*.dta;*.scp;*.txt|所有文件|*.*"));
}

TEST_F(ChineseTexts, StatusTextsWithNumbers) {
  ASSERT_TRUE(catalogue.loaded());
  const GermanNumbers german;
  ASSERT_TRUE(german.active());
  StatusSnapshot state;
  // The decoder field shows channels over limit: 3 and 32 become "3 / 32".
  state.decoderLimit = 32;
  state.channels = 3;
  state.dialHz = 14'025'000;
  state.telnetListening = true;
  state.telnetUsers = 2;
  const StatusView view = statusView(state);
  EXPECT_EQ(view.fields[0], chinese("接收已停止"));
  EXPECT_EQ(view.fields[1], chinese("解码器 3 / 32"));
  EXPECT_EQ(view.fields[2], chinese("CAT 未启用"));
  EXPECT_EQ(view.fields[3], chinese("Telnet 用户数 2"));
  // 14,025,000 Hz is shown as 14025.000 kHz.
  EXPECT_EQ(view.readDialLabel, "14025.000 kHz");
}

}  // namespace
}  // namespace kestrune
