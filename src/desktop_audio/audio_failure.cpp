#include "desktop_audio/audio_failure.h"

#include "platform/pulse_client.h"

#include <stdexcept>
#include <string>

void requireAudio(int code, const char* text) {
  if (code != 0) failAudio(code, text);
}

void failAudio(int code, const char* text) {
  throw std::runtime_error(std::string(text) + " (PulseAudio error " + std::to_string(code) + ": " +
                           pulseErrorText(code) + ").");
}
