/*
 * Opens a shown frame with the five-field status bar and fits the meter to field 4. The destructor
 * destroys the frame and pumps events so that deletion completes before the next test.
 */
#include "status_bar_frame.h"

#include <gtest/gtest.h>

#include "gui_test.h"

namespace kestrune {

StatusBarFrame::StatusBarFrame() {
  frame = new wxFrame(nullptr, wxID_ANY, "Kestrune", wxPoint(100, 500), wxSize(900, 300));
  bar = frame->CreateStatusBar(5);
  const int widths[]{frame->FromDIP(140), frame->FromDIP(120), -1, frame->FromDIP(110),
                     frame->FromDIP(148)};
  bar->SetStatusWidths(5, widths);
  meter = new InputLevelMeter(bar);
  frame->Show();
  // Field rectangles are read only after the frame is on screen, so the meter gets the laid-out
  // size of the last field.
  kestrune::test::pumpUntil([this] { return frame->IsShownOnScreen(); });
  wxRect field;
  EXPECT_TRUE(bar->GetFieldRect(4, field));
  meter->SetSize(field);
  kestrune::test::pumpEvents();
}

StatusBarFrame::~StatusBarFrame() {
  frame->Destroy();
  kestrune::test::pumpEvents();
}

}  // namespace kestrune
