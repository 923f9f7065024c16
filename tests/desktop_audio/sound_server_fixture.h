// A test with a private sound server of two null sinks: a stereo one (the default, the first
// loaded) and a mono one at another rate.
#pragma once

#include "pulse_daemon.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrune {

inline const NullSink stereoSink{
    .name = "kestrune_stereo", .description = "Kestrune Stereo Test", .channels = 2, .rate = 48000};
inline const NullSink monoSink{
    .name = "kestrune_mono", .description = "Kestrune Mono Test", .channels = 1, .rate = 44100};

class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> failure = server.start();
    ASSERT_FALSE(failure) << *failure;
  }

  PulseDaemon server{{stereoSink, monoSink}};
};

}  // namespace kestrune
