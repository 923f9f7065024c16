// The transcript pane and the status bar at the window's opening size and at its narrowest, in
// English and in Chinese: the header gives way to its buttons, a transcript that scrolls shows
// whole lines, a long failure in the status bar can be read whole, and GTK has nothing to
// complain of while the selected signal's text grows.
#include <gtest/gtest.h>

#include <string>

#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "german_numbers.h"
#include "main_window_fixture.h"
#include "toolkit_warnings.h"

namespace kestrune::test {
namespace {

constexpr RadioHz dialHz = 14'025'000;

Channel station(std::wstring text) {
  Channel channel;
  channel.id = 1;
  channel.frequency = 700;
  channel.wpm = 28;
  channel.snr = 20;
  channel.state = KL_STATE_DECODING;
  channel.spans = {{6, 6}};
  channel.decodedCalls = {{L"DL2XYZ", 2, true, true, 2560}};
  channel.text = std::move(text);
  return channel;
}

TEST(TranscriptLayout, HeaderLinesAndStatusFitAtTheOpeningAndNarrowestSizes) {
  const KeptLocale locale;
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(KESTRUNE_LOCALE_DIR);
  for (const std::string language : {"en", "zh_CN"}) {
    for (const wxSize size : {wxSize(900, 590), wxSize(620, 300)}) {
      const std::string name = language + "_" + std::to_string(size.x);
      SCOPED_TRACE(name);
      const ToolkitWarnings warnings;
      const ScopedDataFolder data;
      writeSettings(data, "[Misc]\nLanguage=" + language + "\n");
      const OpenWindow window;
      window->timer.Stop();  // the test drives the merges
      window->dialHz = dialHz;
      window->SetSize(size);
      ASSERT_TRUE(
          pumpUntil([&] { return window->GetSize().x == size.x && !window->viewUpdateQueued; }));

      // The selected signal's text grows through the merges, as while receiving, well past the
      // lines the pane shows; pinned then, the header says the most and the button reads "Unpin".
      std::wstring text = L"CQ DE DL2XYZ ";
      window->updateChannels({station(text)});
      window->select(1, false);
      for (int merge = 0; merge < 40; ++merge) {
        text += L"TEST DL2XYZ ";
        window->updateChannels({station(text)});
        pumpEvents();
      }
      window->togglePin();
      const wxString longFailure = wxString::Format(
          _("TCI spots: %s"), _("The connection was refused. Check that the TCI server is enabled "
                                "and the port is correct."));
      window->tciSpotError = longFailure.ToStdWstring();
      window->status();
      pumpEvents();

      const wxRect header = window->transcriptHeader->GetRect();
      EXPECT_LT(header.GetRight(), window->pinButton->GetRect().GetLeft()) << "header under Pin";
      EXPECT_LE(window->qsyButton->GetRect().GetRight(), window->transcriptPane->GetClientSize().x);

      wxTextCtrl& transcript = *window->transcriptText;
      const int line = transcript.GetCharHeight();
      EXPECT_GT(transcript.GetScrollRange(wxVERTICAL), transcript.GetScrollThumb(wxVERTICAL))
          << "the text scrolls";
      EXPECT_EQ(transcript.GetScrollThumb(wxVERTICAL) % line, 0) << "whole lines in sight";
      // GTK scrolls to the new end in steps of its own, later on a busy machine.
      EXPECT_TRUE(pumpUntil([&] { return transcript.GetScrollPos(wxVERTICAL) % line == 0; }))
          << "the top line whole at " << transcript.GetScrollPos(wxVERTICAL) << " px";
      EXPECT_GE(transcript.GetScrollThumb(wxVERTICAL), 2 * line);

      // The pointer over the radio field shows the failure whole.
      wxStatusBar& bar = *window->GetStatusBar();
      wxRect field;
      ASSERT_TRUE(bar.GetFieldRect(2, field));
      wxMouseEvent motion(wxEVT_MOTION);
      motion.SetPosition(field.GetPosition() + wxPoint(4, 4));
      motion.SetEventObject(&bar);
      bar.ProcessWindowEvent(motion);
      EXPECT_EQ(bar.GetToolTipText(), longFailure);

      saveScreenshot(*window, "transcript_layout_" + name);
      EXPECT_EQ(warnings.messages(), std::vector<std::string>{}) << "the toolkit complained";
    }
  }
  // The next windows choose their language again; texts without one stay English.
  wxTranslations::Set(nullptr);
}

}  // namespace
}  // namespace kestrune::test
