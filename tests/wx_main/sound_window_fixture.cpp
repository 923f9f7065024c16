#include "sound_window_fixture.h"

#include <string>

namespace kestrune::test {

void SoundWindowTest::SetUp() {
  if (const auto failure = server.start()) GTEST_SKIP() << *failure;
  writeSettings(data, "[Receiver]\nAudioSource=1\nPlaybackId=kestrune_sink\nSampleRate=" +
                          std::to_string(rate) + "\n");
  opened.emplace();
}

TestProcess SoundWindowTest::play(const std::filesystem::path& wav) const {
  return server.play(server.playerCopy("kestrune-paplay"), "kestrune_sink", wav);
}

}  // namespace kestrune::test
