// A private Xvfb for one test program: it picks a free display itself (-displayfd), so parallel
// test programs never race for one, and dies with the test program (PR_SET_PDEATHSIG).
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrune::test {

class XServer {
 public:
  // Starts Xvfb and points DISPLAY at it; throws std::runtime_error when it does not start. The
  // screen is 1600 x 1000 window units at the toolkit's scale `scale` (physical pixels per unit).
  explicit XServer(int scale = 1);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return name; }

 private:
  pid_t child = -1;
  std::string name;
};

}  // namespace kestrune::test
