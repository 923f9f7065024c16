/*
 * Draws the status-bar peak meter: an "Input" label, a track whose green, yellow and red zones
 * fill up to the level, and a CLIP badge. meterLayout turns measured sizes and a dBFS level into
 * rectangles without drawing anything. currentLayout measures the panel and paint draws what
 * meterLayout returns. follow advances the level and clip state through nextMeterState on each
 * main-loop pass.
 */
#include "wx_main/input_level_meter.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/translation.h>

namespace kestrune {
namespace {

constexpr int unitDip = 5;
constexpr int barHeightDip = 8;
constexpr float floorDb = meterFloorDb;
constexpr float yellowFromDb = -12.0f;
constexpr float redFromDb = -3.0f;
constexpr float yellowStart = 0.8f;  // of the bar: -12 dBFS
constexpr float redStart = 0.95f;    // of the bar: -3 dBFS

wxColour colourOf(unsigned rgb) {
  return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

int rounded(float value) { return static_cast<int>(std::lround(value)); }

// The part of the bar from start (a length) up to end, or an empty rectangle.
wxRect zone(int x0, int top, int height, int start, int end) {
  if (start >= end) return wxRect();
  return wxRect(x0 + start, top, end - start, height);
}

wxString inputLabel() { return _("Input"); }
wxString clipLabel() { return _("CLIP"); }

}  // namespace

MeterLayout meterLayout(const MeterMetrics& metrics, float level) {
  MeterLayout layout;
  const int u = metrics.unit;
  const int b = metrics.barHeight;
  const int width = metrics.client.x;
  const int height = metrics.client.y;
  const int x0 = metrics.inputText.x + 2 * u;
  const int x1 = width - metrics.clipText.x - 3 * u;
  const int top = (height - b) / 2;
  // Nothing but the background is drawn when there is no room for the bar between the two labels,
  // or when the bar is taller than the client area by more than one pixel.
  if (x0 >= x1 || height - b < -1) return layout;

  layout.drawBar = true;
  layout.inputText = wxPoint(u, (height - metrics.inputText.y) / 2);
  layout.track = wxRect(x0, top, x1 - x0, b);
  const float span = static_cast<float>(x1 - x0);
  // Maps a level linearly onto the span, floorDb giving 0 and 0 dB the full span: with a -60 dB
  // floor and a 200-pixel span, -30 dB gives 100.
  const auto length = [span](float db) { return rounded(span * (db - floorDb) / -floorDb); };
  // Green only from a length of one pixel up.
  layout.green = zone(x0, top, b, 0, length(std::min(level, yellowFromDb)));
  // Each zone starts at a fixed share of the span and ends at the level capped at that zone's top,
  // so a level below its start gives an empty zone. For -6 dB on 200 pixels, green fills 0 to 160,
  // yellow 160 to 180, and red (from 190) is empty.
  layout.yellow = zone(x0, top, b, rounded(yellowStart * span), length(std::min(level, redFromDb)));
  layout.red = zone(x0, top, b, rounded(redStart * span), length(std::min(level, 0.0f)));
  const int clipTop = (height - metrics.clipText.y) / 2;
  // The badge is placed whether or not clip is set; paint draws it only while clip is on.
  layout.clipBadge = wxRect(x1 + u, clipTop, metrics.clipText.x + u, metrics.clipText.y);
  layout.clipText = wxPoint(x1 + u + u / 2, clipTop);
  return layout;
}

InputLevelMeter::InputLevelMeter(wxWindow* statusBar)
    : wxPanel(statusBar, wxID_ANY), lastTime(std::chrono::steady_clock::now()) {
  // Paint-style background: paint clears and redraws the whole area itself through a buffered DC.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(statusBar->GetFont());
  SetCursor(wxCursor(wxCURSOR_HAND));
  SetToolTip(
      _("Peak input level in dBFS. Yellow starts at -12 dBFS, red at -3 dBFS. CLIP "
        "indicates a full-scale sample. Click to adjust digital gain."));
  Bind(wxEVT_PAINT, &InputLevelMeter::paint, this);
}

InputLevelMeter::~InputLevelMeter() = default;

void InputLevelMeter::follow(const InputPeak& input, SteadyTime now) {
  const MeterState next = nextMeterState({lastTime, clipUntil, level, clip}, input, now);
  lastTime = next.lastTime;
  clipUntil = next.clipUntil;
  // lastTime and clipUntil advance every pass, but a repaint is requested only when the shown
  // level or clip changes.
  if (next.level == level && next.clip == clip) return;
  level = next.level;
  clip = next.clip;
  Refresh();
}

MeterLayout InputLevelMeter::currentLayout() const {
  MeterMetrics metrics;
  metrics.client = GetClientSize();
  metrics.inputText = GetTextExtent(inputLabel());
  metrics.clipText = GetTextExtent(clipLabel());
  metrics.unit = FromDIP(unitDip);
  metrics.barHeight = FromDIP(barHeightDip);
  return meterLayout(metrics, level);
}

void InputLevelMeter::paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxColour background = GetParent()->GetBackgroundColour();
  const wxColour foreground = GetParent()->GetForegroundColour();
  dc.SetBackground(wxBrush(background));
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(foreground);
  dc.SetPen(*wxTRANSPARENT_PEN);

  const MeterLayout layout = currentLayout();
  if (!layout.drawBar) return;
  dc.DrawText(inputLabel(), layout.inputText);

  // The track: the background a quarter of the way towards the foreground.
  const auto mix = [](unsigned char bg, unsigned char fg) {
    // Three parts background to one part foreground per channel: 240 and 0 give 180.
    return static_cast<unsigned char>((3 * bg + fg) / 4);
  };
  dc.SetBrush(wxBrush(wxColour(mix(background.Red(), foreground.Red()),
                               mix(background.Green(), foreground.Green()),
                               mix(background.Blue(), foreground.Blue()))));
  dc.DrawRectangle(layout.track);
  const std::pair<const wxRect&, unsigned> zones[]{
      {layout.green, meterGreen}, {layout.yellow, meterYellow}, {layout.red, meterRed}};
  for (const auto& [rect, colour] : zones) {
    if (rect.IsEmpty()) continue;
    dc.SetBrush(wxBrush(colourOf(colour)));
    dc.DrawRectangle(rect);
  }
  if (!clip) return;
  dc.SetBrush(wxBrush(colourOf(meterClip)));
  dc.DrawRectangle(layout.clipBadge);
  dc.SetTextForeground(*wxWHITE);
  dc.DrawText(clipLabel(), layout.clipText);
}

}  // namespace kestrune
