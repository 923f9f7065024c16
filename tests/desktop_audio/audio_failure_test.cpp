/*
 * Checks that requireAudio passes a zero code and otherwise throws a std::runtime_error whose text
 * adds the PulseAudio code and its description to the message given.
 */
#include "desktop_audio/audio_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrune {
namespace {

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
}  // namespace kestrune
