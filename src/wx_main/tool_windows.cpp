// The Band Scope and Callsigns windows are not part of this build yet: their commands change
// nothing and their marks stay off.
#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::updateCalls() {}

void MainWindow::toggleTool(int) { status(); }

void MainWindow::refreshScope() {
  if (scopeFrame != nullptr && scopeFrame->IsShown() && scopeChart != nullptr) {
    scopeChart->Refresh(false);
  }
}

}  // namespace kestrune
