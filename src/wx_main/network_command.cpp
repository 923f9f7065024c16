// DOVUZIR/ commands from loggers; this build answers that it cannot run them yet.
#include "wx_main/main_window.h"

namespace kestrune {

std::string MainWindow::networkCommand(const std::string&) {
  return "Command failed.";
}

}  // namespace kestrune
