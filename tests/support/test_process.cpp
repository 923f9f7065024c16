/*
 * Starts a program with posix_spawnp, with standard input from /dev/null and standard output and
 * error appended to one log file, and tracks its pid until the child is reaped. ended and kill
 * both reap the child and then set the pid to -1; after that, every method treats the process as
 * gone, and the destructor only kills a process that is still running.
 */
#include "test_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrune {
namespace {

constexpr std::chrono::milliseconds reapInterval{5};

}  // namespace

TestProcess::TestProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& log) {
  std::vector<char*> argv;
  // The pointers point into arguments, which outlives the spawn call; the const_cast only matches
  // posix_spawn's signature.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Runs after the open above, so standard error shares the log's append-mode description with
  // standard output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int failed = posix_spawnp(&id, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    id = -1;
    throw std::runtime_error("cannot start " + arguments[0]);
  }
}

// The moved-from object keeps -1, so its destructor neither kills nor reaps.
TestProcess::TestProcess(TestProcess&& other) noexcept : id(std::exchange(other.id, -1)) {}

TestProcess::~TestProcess() { kill(); }

bool TestProcess::ended() {
  if (id <= 0) return true;
  int status = 0;
  if (::waitpid(id, &status, WNOHANG) != id) return false;
  id = -1;
  return true;
}

bool TestProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    // A zero limit checks once and then gives up.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(reapInterval);
  }
  return true;
}

void TestProcess::kill() {
  if (id <= 0) return;
  ::kill(id, SIGKILL);
  int status = 0;
  ::waitpid(id, &status, 0);
  id = -1;
}

}  // namespace kestrune
