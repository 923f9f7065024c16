// The status bar's peak level meter: "Input", a bar from -60 to 0 dBFS in green, yellow and red,
// and a "CLIP" badge.
#pragma once

#include <chrono>

#include <wx/gdicmn.h>
#include <wx/panel.h>

#include "wx_main/meter_ballistics.h"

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

inline constexpr unsigned char meterGreen[3]{45, 171, 100};
inline constexpr unsigned char meterYellow[3]{231, 185, 50};
inline constexpr unsigned char meterRed[3]{230, 76, 76};
inline constexpr unsigned char meterClip[3]{173, 35, 49};

class InputLevelMeter : public wxPanel {
 public:
  // A child of the status bar, with its font.
  explicit InputLevelMeter(wxWindow* statusBar);
  ~InputLevelMeter() override;

  // One main-loop pass: the new state from the receiver's report; repaints only on a change.
  void follow(const InputPeak& input, std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::time_point lastTime;
  std::chrono::steady_clock::time_point clipUntil;
  float level = meterFloorDb;
  bool clip = false;

 private:
  void paint(wxPaintEvent& event);
};
