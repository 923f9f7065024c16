// The channel merge and the transcript pane in the real window: captions and rows of merged
// channels, the header and the coloured calls of a selected signal as it grows and moves to
// another decoder channel, and pinning and unpinning it.
#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include "main_window_fixture.h"
#include "main_logic/channel_merge.h"

namespace kestrune::test {
namespace {

constexpr RadioHz dialHz = 14'025'000;  // with the default 600 Hz pitch: origin 14 024 400
const wxColour callColour(0x13, 0x60, 0x5B);

Channel station(std::uint64_t id, int frequency, std::wstring text, std::vector<CallsignSpan> spans,
                std::vector<DecodedCall> calls) {
  Channel channel;
  channel.id = id;
  channel.frequency = frequency;
  channel.wpm = 28;
  channel.snr = 20;
  channel.state = KL_STATE_DECODING;
  channel.text = std::move(text);
  channel.spans = std::move(spans);
  channel.decodedCalls = std::move(calls);
  return channel;
}

void press(wxButton& button) {
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.ProcessWindowEvent(event);
}

wxColour colourAt(wxTextCtrl& text, long position) {
  wxTextAttr style;
  EXPECT_TRUE(text.GetStyle(position, style));
  return style.GetTextColour();
}

TEST(TranscriptWindow, ASelectedSignalShowsItsHeaderAndColouredCallsAsItMoves) {
  const ScopedDataFolder data;
  const OpenWindow window;
  window->timer.Stop();  // the test drives the merges
  window->dialHz = dialHz;

  window->updateChannels(
      {station(1, 700, L"CQ DE DL2XYZ ", {{6, 6}}, {{L"DL2XYZ", 1, true, true, 2560}}),
       station(2, 1100, L"TEST DE K1ABC K1ABC ", {{8, 5}, {14, 5}},
               {{L"K1ABC", 2, false, true, 5120}})});
  ASSERT_EQ(window->channels.size(), 2u);
  EXPECT_EQ(window->channels[0].verifiedCalls, L"");  // seen once, unknown: not accepted
  EXPECT_EQ(window->channels[1].verifiedCalls, L"K1ABC");
  EXPECT_EQ(window->channels[1].color, verifiedCallColor);
  ASSERT_EQ(window->presence.size(), 1u);
  EXPECT_EQ(window->presence[0].rfHz, dialHz - 600 + 1100);

  window->select(2, false);
  EXPECT_EQ(window->transcriptHeader->GetLabel().utf8_string(),
            "Frequency: 14025.500 kHz  |  CALL: K1ABC  |  Speed: 28 WPM  |  Status: Decoding");
  wxTextCtrl& text = *window->transcriptText;
  EXPECT_EQ(text.GetValue(), "TEST DE K1ABC K1ABC ");
  EXPECT_EQ(colourAt(text, 9), callColour);
  EXPECT_EQ(colourAt(text, 15), callColour);
  EXPECT_NE(colourAt(text, 2), callColour);

  // The text grows; then the decoder loses the channel and finds the signal again 20 Hz away.
  window->updateChannels({station(2, 1100, L"TEST DE K1ABC K1ABC QRL? ", {{8, 5}, {14, 5}},
                                  {{L"K1ABC", 2, false, true, 5120}})});
  EXPECT_EQ(text.GetValue(), "TEST DE K1ABC K1ABC QRL? ");
  window->updateChannels(
      {station(3, 1120, L"DE K1ABC ", {{3, 5}}, {{L"K1ABC", 1, false, true, 9000}})});
  EXPECT_TRUE(window->selectionLive);
  EXPECT_EQ(text.GetValue(), "TEST DE K1ABC K1ABC QRL? \nDE K1ABC ");
  EXPECT_EQ(colourAt(text, 29), callColour);
  EXPECT_EQ(window->transcriptHeader->GetLabel().utf8_string(),
            "Frequency: 14025.520 kHz  |  CALL: K1ABC  |  Speed: 28 WPM  |  Status: Decoding");
  saveScreenshot(*window, "transcript_selected_signal");

  // Pinned while the receiver is stopped: the decoder locks nothing, so the channel's text becomes
  // a finished segment; the text stays and the pin waits for a signal.
  press(*window->pinButton);
  ASSERT_TRUE(window->pin);
  EXPECT_EQ(window->pinButton->GetLabel(), "Unpin frequency");
  EXPECT_EQ(text.GetValue(), "TEST DE K1ABC K1ABC QRL? \nDE K1ABC ");
  EXPECT_EQ(window->transcriptHeader->GetLabel().utf8_string(),
            "Frequency: 14025.520 kHz  |  CALL: K1ABC  |  Speed: \u2014  |  Status: Waiting for "
            "signal");

  press(*window->pinButton);
  EXPECT_FALSE(window->pin);
  EXPECT_EQ(window->pinButton->GetLabel(), "Pin frequency");
  EXPECT_EQ(text.GetValue(), "TEST DE K1ABC K1ABC QRL? \nDE K1ABC ");
  EXPECT_EQ(window->transcriptHeader->GetLabel().utf8_string(),
            "Frequency: 14025.520 kHz  |  CALL: K1ABC  |  Speed: \u2014  |  Status: Signal ended");

  window->select(0, false);
  EXPECT_EQ(text.GetValue(), "");
  EXPECT_EQ(window->transcriptHeader->GetLabel().utf8_string(),
            "Frequency: \u2014  |  CALL: \u2014  |  Speed: \u2014  |  Status: No signal selected");
}

}  // namespace
}  // namespace kestrune::test
