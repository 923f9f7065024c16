/*
 * Starts Xvfb as a child with a 24-bit screen of 1600 x 1000 times the scale, learns the display
 * number Xvfb picks through a pipe, and sets DISPLAY to it for this process and the programs it
 * starts later. The destructor sends SIGTERM and reaps the server.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kestrune::test {
namespace {

constexpr int displayFd = 3;
constexpr int screenWidth = 1600;
constexpr int screenHeight = 1000;
constexpr auto startLimit = std::chrono::seconds(20);

}  // namespace

XServer::XServer(int scale) {
  // With scale 2 the argument is 3200x2000x24.
  const std::string screen =
      std::to_string(screenWidth * scale) + "x" + std::to_string(screenHeight * scale) + "x24";
  int pipeFds[2];
  // Both ends are close-on-exec; dup2 onto fd 3 makes a copy without that flag, so only fd 3
  // reaches Xvfb.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("Could not make a pipe for Xvfb.");
  const pid_t parent = ::getpid();
  child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw std::runtime_error("Could not start Xvfb.");
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(pipeFds[1], displayFd);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-dpi", "96", "-nocursor", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // With the parent's write end closed, read returns 0 if Xvfb exits without writing. Reading
  // stops at that, at a newline, or at the 20 s deadline, which the 100 ms poll timeout lets the
  // loop recheck.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char c;
    const ssize_t got = ::read(pipeFds[0], &c, 1);
    if (got <= 0 || c == '\n') break;
    number.push_back(c);
  }
  ::close(pipeFds[0]);
  if (number.empty()) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    throw std::runtime_error("Xvfb did not report a display.");
  }
  // Xvfb writing 42 and a newline gives ":42".
  name = ":" + number;
  ::setenv("DISPLAY", name.c_str(), 1);
}

XServer::~XServer() {
  if (child > 0) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace kestrune::test
