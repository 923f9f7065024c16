/*
 * Runs a helper program for tests with its standard output on a pipe, and reads that output back
 * line by line with a time limit. readLine keeps unfinished lines in pending between calls. The
 * destructor sends SIGTERM, waits up to exitGrace, then kills and reaps the child and closes the
 * pipe.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace kestrune {
namespace {

constexpr std::chrono::milliseconds exitGrace{2000};
constexpr std::chrono::milliseconds reapInterval{10};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of other spawned programs; the dup2 in the child gives it a
  // standard output without that flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    // posix_spawn takes non-const strings; arguments outlives the call.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so arguments[0] must be a path.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent's copy of the write end is already closed, so reads see end of file once the child
  // exits.
  output = pipeFds[0];
  if (failed != 0) {
    ::close(output);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
}

ChildProcess::~ChildProcess() {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + exitGrace;
  // While the child runs, WNOHANG returns 0; any other result means it has been reaped or cannot
  // be waited for.
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(reapInterval);
  }
  ::close(output);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered lines are returned first, without polling.
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    // The time left is recomputed on every pass, so several partial reads together still wait no
    // longer than limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{output, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char chunk[256];
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    // On end of file or a read error, any partial line stays in pending.
    if (got <= 0) {
      return std::nullopt;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace kestrune
