// A program started by a test, ended and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ChildProcess {
 public:
  // Starts `arguments[0]` (a path) with its standard output on a pipe; throws when it cannot.
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output without its LF; nullopt when none comes within `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

 private:
  pid_t pid = -1;
  int output = -1;
  std::string pending;
};

}  // namespace kestrune
