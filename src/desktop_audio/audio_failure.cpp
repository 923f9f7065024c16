#include "desktop_audio/audio_failure.h"

#include "app_info/catalogue_key.h"
#include "platform/pulse_client.h"
#include "text/shown_error.h"

namespace kestrune {

void requireAudio(int code, const char* text) {
  if (code != 0) failAudio(code, text);
}

void failAudio(int code, const char* text) {
  // TRANSLATORS: %1$s is one of the desktop audio failures, %2$s PulseAudio's error number and
  // %3$s PulseAudio's own text for it, which stays untranslated.
  throw ShownError(N_("%1$s (PulseAudio error %2$s: %3$s)."),
                   {CatalogueKey{text}, std::int64_t{code}, VerbatimText{pulseErrorText(code)}});
}

}  // namespace kestrune
