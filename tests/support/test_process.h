// A program started by a test, with standard input from /dev/null and its output (standard output
// and error) appended to a file; killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

class TestProcess {
 public:
  // Starts `arguments[0]` (found on PATH when it has no '/'); throws std::runtime_error when it
  // cannot be started.
  TestProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log);
  ~TestProcess();
  TestProcess(TestProcess&& other) noexcept;
  TestProcess& operator=(TestProcess&&) = delete;
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  pid_t pid() const { return id; }
  // Whether it has ended (it is reaped then).
  bool ended();
  // Waits at most `limit` for it to end; whether it did.
  bool waitForExit(std::chrono::milliseconds limit);
  // Ends it with SIGKILL and reaps it; nothing when it has ended.
  void kill();

 private:
  pid_t id = -1;
};

}  // namespace kestrune
