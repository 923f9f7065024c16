#include "chinese_catalogue.h"
#include "desktop_audio/desktop_audio.h"
#include "sound_server_fixture.h"
#include "ui_text/exception_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

using ShownSoundServerFailure = SoundServerTest;

// The sound server's own failure reaches the operator in the interface's language, its error
// number and PulseAudio's text kept, while what() stays the English log text.
TEST_F(ShownSoundServerFailure, AnUnknownPlaybackDeviceIsReportedInChinese) {
  const ChineseCatalogue catalogue;
  ASSERT_TRUE(catalogue.loaded());
  try {
    openDesktopAudio(L"kestrune_missing", stereoSink.rate, 1);
    FAIL() << "an unknown sink opened";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(
        failure.what(),
        "The selected playback device is unavailable (PulseAudio error 5: No such entity).");
    EXPECT_EQ(exceptionMessage(failure).utf8_string(),
              "所选的播放设备不可用（PulseAudio 错误 5：No such entity）。");
  }
}

}  // namespace
}  // namespace kestrune
