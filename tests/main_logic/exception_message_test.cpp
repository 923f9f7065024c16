#include "ui_text/exception_message.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "chinese_catalogue.h"
#include "german_numbers.h"
#include "text/shown_error.h"

namespace kestrune {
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
      {"UTF-8 decoded", "R\xC3\xA9seau \xE2\x80\xA6",
       wxString::FromUTF8("R\xC3\xA9seau \xE2\x80\xA6")},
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

// The failures the interface shows, each kind once: the text in English (no catalogue, "C"
// locale) and with the Chinese catalogue under a Chinese locale.
struct Shown {
  const char* label;
  std::exception_ptr error;
  std::string english;  // UTF-8
  std::string chinese;  // UTF-8
  std::string what{};   // when it differs from `english`
};

using kestrune::CatalogueKey;
using kestrune::ShownError;
using kestrune::VerbatimText;

const char* const pulseFailure = "%1$s (PulseAudio error %2$s: %3$s).";

std::vector<Shown> shownFailures() {
  const std::filesystem::filesystem_error notOurs(
      "cannot open", "/tmp/calls.txt", std::make_error_code(std::errc::permission_denied));
  return {
      {"plain key",
       std::make_exception_ptr(std::runtime_error("Could not open the UDP spectrum socket.")),
       "Could not open the UDP spectrum socket.", "无法打开 UDP 频谱套接字。"},
      {"key with a number",
       std::make_exception_ptr(
           ShownError("The recording device does not support %1$s Hz.", {std::int64_t{1234567}})),
       "The recording device does not support 1234567 Hz.", "录音设备不支持 1234567 Hz。"},
      {"key with a negative number",
       std::make_exception_ptr(ShownError("Could not load SDRRepeater.dll (Windows error %1$s).",
                                          {std::int64_t{-126}})),
       "Could not load SDRRepeater.dll (Windows error -126).",
       "无法加载 SDRRepeater.dll（Windows 错误 -126）。"},
      {"key with library detail",
       std::make_exception_ptr(
           ShownError(pulseFailure, {CatalogueKey{"Could not read desktop audio"}, std::int64_t{6},
                                     VerbatimText{"Connection refused"}})),
       "Could not read desktop audio (PulseAudio error 6: Connection refused).",
       "无法读取桌面音频（PulseAudio 错误 6：Connection refused）。"},
      {"two lines, address untranslated",
       std::make_exception_ptr(ShownError(
           {{"TCI could not connect at %1$s (error %2$s).",
             {VerbatimText{"[::1]:40001"}, std::int64_t{111}}},
            {"The connection was refused. Check that the TCI server is enabled and the port is "
             "correct.",
             {}}})),
       "TCI could not connect at [::1]:40001 (error 111).\nThe connection was refused. Check that "
       "the TCI server is enabled and the port is correct.",
       "TCI 无法连接到 [::1]:40001（错误 111）。\n连接被拒绝。请确认 TCI 服务器已启用且端口正确。"},
      {"a standard exception that is not ours", std::make_exception_ptr(notOurs), notOurs.what(),
       notOurs.what()},
      // Bytes neither UTF-8 nor the locale's encoding reads show as replacement characters; the
      // sentence around them stays.
      {"detail that is not UTF-8",
       std::make_exception_ptr(
           ShownError(pulseFailure, {CatalogueKey{"Could not read desktop audio"}, std::int64_t{6},
                                     VerbatimText{"Connexion refus\xE9\xE9"}})),
       "Could not read desktop audio (PulseAudio error 6: Connexion refus\uFFFD\uFFFD).",
       "无法读取桌面音频（PulseAudio 错误 6：Connexion refus\uFFFD\uFFFD）。",
       "Could not read desktop audio (PulseAudio error 6: Connexion refus\xE9\xE9)."},
  };
}

// What `show` makes of the failure, in UTF-8 so that a failed comparison prints readable text.
std::string shownText(const std::exception_ptr& error,
                      wxString (*show)(const std::exception&) = exceptionMessage) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return show(failure).utf8_string();
  }
  return {};
}

TEST(ExceptionMessage, ComposedFailuresInEnglish) {
  const ScopedLocale classic("C");
  ASSERT_TRUE(classic.active());
  for (const Shown& c : shownFailures()) {
    EXPECT_EQ(shownText(c.error), c.english) << c.label;
  }
}

TEST(ExceptionMessage, ComposedFailuresInChinese) {
  const ScopedLocale chineseLocale("zh_CN.UTF-8");
  ASSERT_TRUE(chineseLocale.active());
  const ChineseCatalogue catalogue;
  ASSERT_TRUE(catalogue.loaded());
  for (const Shown& c : shownFailures()) {
    EXPECT_EQ(shownText(c.error), c.chinese) << c.label;
    // The start-up box shows the same, only without trimming.
    EXPECT_EQ(shownText(c.error, translatedFailure), c.chinese) << c.label;
  }
  EXPECT_EQ(shownText(std::make_exception_ptr(std::runtime_error("")), translatedFailure), "");
  EXPECT_EQ(shownText(std::make_exception_ptr(ShownError("%1$s\n", {VerbatimText{" x"}})),
                      translatedFailure),
            " x\n");
}

// A failure built from catalogue texts still says in what() what it always said, in English
// and with the bytes it was given, whatever the interface shows.
TEST(ExceptionMessage, WhatStaysEnglish) {
  const ChineseCatalogue catalogue;
  ASSERT_TRUE(catalogue.loaded());
  for (const Shown& c : shownFailures()) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& failure) {
      EXPECT_EQ(failure.what(), c.what.empty() ? c.english : c.what) << c.label;
    }
  }
}

}  // namespace
}  // namespace kestrune
