// The ruler caption above the waterfall in a German interface: the widths it states are written
// with a full stop, as everywhere else the window shows a number, for each of the three scales.
#include <gtest/gtest.h>

#include <string>

#include "german_numbers.h"
#include "main_window_fixture.h"

namespace kestrune::test {
namespace {

TEST(RulerCaptionWindow, WidthsKeepAFullStopUnderAGermanLocale) {
  const GermanNumbers german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is needed (locales-all)";
  ASSERT_EQ(wxString::Format("%g", 44.1), "44,1") << "the locale writes a decimal comma";

  // I/Q at 44.1 kHz; at a centre of 14.060 MHz the region 1 CW segment (up to 14.070 MHz) cuts the
  // decoder's range to 14037.95..14070 kHz.
  const struct {
    const char* scale;
    const char* settings;
    const char* caption;
  } cases[] = {
      {"audio", "[Receiver]\nMode=0\nFilterBandwidth=500\nPitch=650\n",
       "Waterfall  |  Audio Hz  |  BW 500 Hz"},
      {"radio",
       "[Receiver]\nMode=1\nSampleRate=44100\nCenterHz=14060000\n[Misc]\nCWOnly=1\nRegion=1\n",
       "Waterfall  |  Radio kHz  |  BW 44.1 kHz (CW 32.05 kHz)"},
      {"offset", "[Receiver]\nMode=1\nSampleRate=44100\n[Misc]\nCWOnly=1\n",
       "Waterfall  |  Offset Hz  |  BW 44.1 kHz (CW 44.1 kHz)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const ScopedDataFolder data;
    writeSettings(data, c.settings);
    const OpenWindow window;
    ASSERT_TRUE(pumpUntil([&] { return !window->rulerCaption->GetLabel().empty(); }));
    EXPECT_EQ(window->rulerCaption->GetLabel(), wxString(c.caption));
    saveScreenshot(*window, std::string("main_window_german_") + c.scale + "_scale");
  }
}

}  // namespace
}  // namespace kestrune::test
