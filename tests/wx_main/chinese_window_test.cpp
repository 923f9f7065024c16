// The window as an operator who chose Chinese sees it: the program's texts, the toolkit's own
// buttons and dialogs, and the system's error texts all in Chinese, on the main window and on a
// settings page.
#include <cerrno>
#include <cstring>
#include <string>

#include <libintl.h>

#include <gtest/gtest.h>
#include <wx/notebook.h>

#include "chinese_catalogue.h"
#include "german_numbers.h"
#include "main_window_fixture.h"
#include "modal_dialog.h"
#include "window_finder.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

wxString chinese(const char* utf8) { return wxString::FromUTF8(utf8); }

Channel decodingStation() {
  Channel channel;
  channel.id = 1;
  channel.frequency = 1100;
  channel.wpm = 28;
  channel.snr = 20;
  channel.state = KL_STATE_DECODING;
  channel.text = L"CQ DE DL2XYZ ";
  channel.spans = {{6, 6}};
  channel.decodedCalls = {{L"DL2XYZ", 1, true, true, 2560}};
  return channel;
}

// Photographs the dialog's `page` once it has been painted: the toolkit paints on its frame clock.
void photographPage(wxDialog& dialog, wxNotebook& notebook, std::size_t page,
                    const std::string& name) {
  notebook.SetSelection(page);
  bool painted = false;
  wxWindow* shown = notebook.GetPage(page);
  const auto watch = [&painted](wxPaintEvent& event) {
    painted = true;
    event.Skip();
  };
  shown->Bind(wxEVT_PAINT, watch);
  dialog.Refresh();
  EXPECT_TRUE(pumpUntil([&painted] { return painted; })) << name;
  shown->Unbind(wxEVT_PAINT, watch);
  saveScreenshot(dialog, name);
}

TEST(ChineseWindow, ProgramToolkitAndSystemTextsAreChinese) {
  // The window moves the process's message locale to its language.
  const KeptLocale locale;
  // Makes the build's catalogue folder known; the window installs its own translations.
  const ChineseCatalogue catalogue;
  ASSERT_TRUE(catalogue.loaded());
  const ScopedDataFolder data;
  writeSettings(data,
                "[Misc]\nLanguage=zh_CN\nCWOnly=1\nRegion=1\n"
                "[Receiver]\nMode=1\nSampleRate=44100\nCenterHz=14060000\n");
  const OpenWindow window;
  window->timer.Stop();  // the test drives the merges

  EXPECT_EQ(window->GetMenuBar()->GetMenuLabel(1), chinese("视图(&V)"));
  EXPECT_EQ(window->GetMenuBar()->FindItem(CommandId::ViewSpectrogram)->GetItemLabel(),
            chinese("瀑布图(&P)"));
  EXPECT_EQ(window->toolBar->FindById(CommandId::StartStop)->GetLabel(), chinese("接收机"));
  EXPECT_EQ(window->toolBar->FindById(CommandId::BandScope)->GetLabel(), chinese("波段频谱"));
  ASSERT_TRUE(pumpUntil([&] { return !window->rulerCaption->GetLabel().empty(); }));
  EXPECT_EQ(window->rulerCaption->GetLabel(),
            chinese("瀑布图  |  电台 kHz  |  带宽 44.1 kHz（CW 32.05 kHz）"));
  EXPECT_EQ(window.field(0), chinese("接收已停止"));
  // The toolkit's own texts, from its catalogue and from GTK's.
  EXPECT_EQ(wxGetTranslation("Browse"), chinese("浏览"));
  EXPECT_EQ(wxString::FromUTF8(dgettext("gtk30", "_Cancel")), chinese("取消(_C)"));
  // A system error text arrives whole, not as question marks.
  EXPECT_EQ(wxString::FromUTF8(std::strerror(ENOENT)), chinese("没有那个文件或目录"));

  window->updateChannels({decodingStation()});
  window->select(1, false);
  window->togglePin();
  EXPECT_EQ(window->pinButton->GetLabel(), chinese("取消固定"));
  saveScreenshot(*window, "main_window_chinese");

  whenModal([](wxDialog& dialog) {
    EXPECT_EQ(dialog.GetTitle(), chinese("设置"));
    auto* notebook = findChild<wxNotebook>(dialog);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetPageText(6), chinese("呼号"));
    photographPage(dialog, *notebook, 6, "settings_chinese_calls");
    dialog.EndModal(wxID_CANCEL);
  });
  window.command(CommandId::SettingsDialog);
}

}  // namespace
}  // namespace kestrune::test
