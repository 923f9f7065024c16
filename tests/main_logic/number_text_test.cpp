#include "ui_text/number_text.h"

#include <gtest/gtest.h>

#include "german_numbers.h"

namespace kestrune {
namespace {

TEST(NumberText, FullStopUnderAGermanLocale) {
  const GermanNumbers german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is needed (locales-all)";
  // The locale really writes commas, so the checks below mean something.
  ASSERT_EQ(wxString::Format("%.1f", 2.5), "2,5");
  EXPECT_EQ(formatWithFullStop("%.3f kHz", 14025.0), "14025.000 kHz");
  EXPECT_EQ(formatWithFullStop("%g", 0.25), "0.25");
  EXPECT_EQ(formatWithFullStop("%+d dB", 6), "+6 dB");
  EXPECT_EQ(kilohertzLabel(14'025'000), "14025.000 kHz");
  EXPECT_EQ(kilohertzLabel(7'000'001), "7000.001 kHz");
  EXPECT_EQ(kilohertzLabel(-1'500), "-1.500 kHz");
  // Other formatting on the thread is German again afterwards.
  EXPECT_EQ(wxString::Format("%.1f", 2.5), "2,5");
}

TEST(NumberText, LargeFrequencies) {
  EXPECT_EQ(kilohertzLabel(100'000'000'000), "100000000.000 kHz");
  EXPECT_EQ(kilohertzLabel(1), "0.001 kHz");
}

}  // namespace
}  // namespace kestrune
