// The status bar's peak level meter: "Input", a bar from -60 to 0 dBFS in green, yellow and red,
// and a "CLIP" badge.
#pragma once

#include <chrono>

#include <wx/gdicmn.h>
#include <wx/panel.h>

#include "main_logic/input_level_meter.h"
#include "platform/steady_clock.h"

namespace kestrune {

// Where the meter's parts go in a client area of width by height device pixels.
struct MeterLayout {
  bool drawBar = false;  // false: the meter is too small and shows its background only
  wxPoint inputText;
  wxRect track;
  wxRect green, yellow, red;  // empty when not drawn
  wxRect clipBadge;
  wxPoint clipText;
};

struct MeterMetrics {
  wxSize client;      // W x H
  wxSize inputText;   // extent of "Input"
  wxSize clipText;    // extent of "CLIP"
  int unit = 5;       // u, 5 DIP in device pixels
  int barHeight = 8;  // b, 8 DIP in device pixels
};

MeterLayout meterLayout(const MeterMetrics& metrics, float level);

// Zone and badge colours, 0xRRGGBB.
inline constexpr unsigned meterGreen = 0x2DAB64;
inline constexpr unsigned meterYellow = 0xE7B932;
inline constexpr unsigned meterRed = 0xE64C4C;
inline constexpr unsigned meterClip = 0xAD2331;

class InputLevelMeter : public wxPanel {
 public:
  // A child of the status bar, with its font.
  explicit InputLevelMeter(wxWindow* statusBar);
  ~InputLevelMeter() override;

  // One main-loop pass: the new state from the receiver's report; repaints only on a change.
  void follow(const InputPeak& input, SteadyTime now);

  // Where the parts go at the meter's present size, font and level.
  MeterLayout currentLayout() const;

  SteadyTime lastTime;
  SteadyTime clipUntil;
  float level = meterFloorDb;
  bool clip = false;

 private:
  void paint(wxPaintEvent& event);
};

}  // namespace kestrune
