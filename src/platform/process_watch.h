// Other processes seen through /proc and process descriptors (pidfd): which executable a process
// runs and whether it has ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrune {

// The full path of the executable that process `pid` runs (the /proc/<pid>/exe link); nullopt
// when the process is gone or the link cannot be read.
std::optional<std::string> processExecutable(pid_t pid);

// One process held by a process descriptor: the descriptor keeps naming that process even when
// its id is reused later. Movable, not copyable.
class ProcessExitWatch {
 public:
  ProcessExitWatch() = default;
  ~ProcessExitWatch();
  ProcessExitWatch(ProcessExitWatch&& other) noexcept;
  ProcessExitWatch& operator=(ProcessExitWatch&& other) noexcept;
  ProcessExitWatch(const ProcessExitWatch&) = delete;
  ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;

  // Starts watching `pid`; false when no such process exists or it cannot be watched.
  bool open(pid_t pid);
  bool watching() const { return descriptor >= 0; }
  // Whether the process has ended; never waits. A watch that holds no process counts as ended.
  bool ended() const;

 private:
  void close();

  int descriptor = -1;
};

}  // namespace kestrune
