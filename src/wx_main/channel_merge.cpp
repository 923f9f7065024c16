// The channel merge in its simplest form: the window shows the receiver's list as it came.
#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::updateChannels(std::vector<Channel> next) {
  const bool lengthChanged = next.size() != channels.size();
  const bool labelsChanged = next != channels;
  channels = std::move(next);
  if (lengthChanged) status();
  if (labelsChanged) canvas->refreshOverlay();
}

}  // namespace kestrune
