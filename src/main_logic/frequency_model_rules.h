// Where the radio frame of the decoder's offsets lies, what the receiver covers and decodes, and
// where the pin sits. Pure functions over a snapshot of what the main window knows; nothing is
// cached, so callers may ask as often as they like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_info/radio_frame.h"
#include "main_logic/main_loop.h"
#include "receiver_records/desktop_audio_capture.h"
#include "settings/app_settings.h"

namespace kestrune {

// SDR Console streams at this rate, in Hz, until it reports its own.
inline constexpr int sdrConsoleStartRate = 48000;

// What the receiver's TCI capture reports; absent when the capture is not a TCI capture.
struct TciReport {
  RadioHz dialHz = 0;      // VFO A, 0 until reported
  std::string modulation;  // upper case ("USB", "CW", ...), empty until reported
};

// The receiver as the frequency model sees it.
struct ReceiverReport {
  bool running = false;                     // it holds a sound-card stream or a capture
  ReceiverMode mode = ReceiverMode::Audio;  // the mode it was started with
  int sampleRate = 0;                       // the rate it was started with, Hz
  std::optional<TciReport> tci{};           // its capture is a TCI capture
};

// One look at everything the frequency model reads. `settings` must outlive the snapshot.
struct RadioSnapshot {
  const AppSettings& settings;
  ReceiverReport receiver;
  RadioHz dialHz = 0;                 // the dial last read over CAT or from N1MM, 0 = none
  bool catError = false;              // the last CAT request failed: the CAT dial counts as 0
  RadioHz tciCenterHz = 0;            // TCI I/Q centre
  CaptureSpectrum captureSpectrum{};  // what the SDR Console capture last reported
};

// Where a frequency pin sits: a radio frequency, or an offset valid in one receiver mode only.
struct PinPlace {
  int offset = 0;
  ReceiverMode mode = ReceiverMode::Audio;
  RadioHz rfHz = 0;  // 0 = the pin has no radio frequency
};

// From 1 Hz to 100 GHz: the frequencies a tune may ask for.
bool validTuneFrequency(RadioHz hz);

// The dial as CAT or N1MM gave it, 0 while the last CAT request failed.
RadioHz catDial(const RadioSnapshot& radio);
RadioHz catDial(RadioHz dialHz, bool catError);

// +1 when radio frequencies grow with the offset, -1 when they fall.
int rfDirection(const RadioSnapshot& radio);

// The radio frequency of offset 0, 0 when there is none.
RadioHz rfOrigin(const RadioSnapshot& radio);

// The band of offsets the receiver covers, from its own mode and rate while it runs.
ReceiverBand receiverCoverage(const RadioSnapshot& radio);

// The decode range in offsets; empty = no decoder.
std::optional<std::pair<int, int>> decoderRange(const RadioSnapshot& radio);

// The offset of a pin while it lies inside the coverage; empty otherwise.
std::optional<int> pinnedOffset(const RadioSnapshot& radio, const std::optional<PinPlace>& pin);

// The origin and the direction together.
RadioFrame radioFrame(const RadioSnapshot& radio);

// The VFO frequency Follow VFO holds the pin on; empty while the receiver is stopped, without a
// TCI capture in the TCI modes and while a CAT request has failed in the others.
std::optional<RadioHz> vfoFrequency(const RadioSnapshot& radio);

// What Follow VFO does with the pin: keep it, or replace it by one on `newPinHz` (none when 0).
struct VfoTarget {
  bool changed = false;
  RadioHz newPinHz = 0;
};
// `pinHz` is the radio frequency of the current pin (0 for a pin without one); empty = no pin.
VfoTarget vfoTarget(const RadioSnapshot& radio, std::optional<RadioHz> pinHz);

}  // namespace kestrune
