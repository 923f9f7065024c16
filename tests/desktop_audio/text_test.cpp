/*
 * Checks wideFromUtf8 on valid text and on malformed byte sequences, each case compared with its
 * whole expected wide string, and requireAudio: a zero code passes, and a nonzero one throws a
 * runtime_error whose what() is the given text followed by the PulseAudio error number and its
 * text in parentheses.
 */
#include "desktop_audio/audio_failure.h"
#include "text/utf8_wide.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(WideFromUtf8, DecodesAndReplacesEachBadByte) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"Kestrune Stereo", L"Kestrune Stereo"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xBB", L"\u00E4\u20AC\U0001F4FB"},
      {"a\xFF!", L"a\uFFFD!"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"x\xE2\x82", L"x\uFFFD\uFFFD"},                    // cut short
  };
  // Comparing whole strings also checks how many replacement characters each malformed sequence
  // yields.
  for (const Case& c : cases) EXPECT_EQ(kestrune::wideFromUtf8(c.bytes), c.text);
}

TEST(AudioFailure, NamesThePulseAudioError) {
  EXPECT_NO_THROW(requireAudio(0, "Could not read desktop audio"));
  try {
    requireAudio(6, "Could not read desktop audio");
    FAIL() << "an error passed";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "Could not read desktop audio (PulseAudio error 6: Connection refused).");
  }
}

}  // namespace
