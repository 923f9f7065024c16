// A frame with the main window's five-field status bar and the level meter over its last field.
#pragma once

#include <wx/frame.h>
#include <wx/statusbr.h>

#include "wx_main/input_level_meter.h"

namespace kestrune {

struct StatusBarFrame {
  StatusBarFrame();
  ~StatusBarFrame();
  StatusBarFrame(const StatusBarFrame&) = delete;
  StatusBarFrame& operator=(const StatusBarFrame&) = delete;

  wxFrame* frame;
  wxStatusBar* bar;
  InputLevelMeter* meter;
};

}  // namespace kestrune
