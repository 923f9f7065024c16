// Failures of the sound server as the user reads them: the sentence, then PulseAudio's error
// number and its own text.
#pragma once

namespace kestrune {

// Returns when `code` is 0; otherwise throws ShownError (a std::runtime_error)
// "<text> (PulseAudio error <code>: <PulseAudio's text for it>).". `text` is a catalogue key
// without a closing full stop.
void requireAudio(int code, const char* text);
[[noreturn]] void failAudio(int code, const char* text);

}  // namespace kestrune
