/*
 * Runs another program to completion and collects what it printed, for tests that check whole
 * programs. runProgram builds posix_spawn file actions through SpawnActions so that the child's
 * standard output and standard error go to two files in the scratch directory. It then waits for
 * the child and reads both files back with fileText. lines splits that text for line-by-line
 * checks.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// The process environment, passed unchanged to each spawned child.
extern char** environ;

namespace kestrune::bench_test {
namespace {

// Owns a posix_spawn_file_actions_t from init to destroy. Copying is deleted because a copy would
// destroy the same object twice.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // The open runs in the child before the program starts, on the given descriptor. O_TRUNC clears
  // output left by an earlier run in the same scratch directory.
  void sendTo(int descriptor, const std::filesystem::path& path) {
    posix_spawn_file_actions_addopen(&actions_, descriptor, path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

// Binary mode keeps the bytes unchanged. If the file cannot be opened, the iterator range is empty
// and so is the result.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratch) {
  // The names are fixed, so successive runs in one scratch directory overwrite each other's
  // output.
  const std::filesystem::path outputPath = scratch / "stdout.txt";
  const std::filesystem::path errorPath = scratch / "stderr.txt";
  SpawnActions actions;
  actions.sendTo(STDOUT_FILENO, outputPath);
  actions.sendTo(STDERR_FILENO, errorPath);
  std::vector<char*> argv;
  // posix_spawn takes char* pointers. They point into arguments, which outlives the spawn, and the
  // list must end with a null pointer.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn takes argv[0] as a path and does not search PATH, and a nonzero return means the
  // child was not started.
  if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("Could not start " + arguments[0] + ".");
  int status = 0;
  // A wait cut short by a signal is retried; any other failure throws.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("Could not wait for " + arguments[0] + ".");
  }
  ProgramRun run;
  // WEXITSTATUS is only meaningful for a normal exit, so a child ended by a signal is reported as
  // -1.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The files are read only after the child has ended, so they hold all of its output.
  run.output = fileText(outputPath);
  run.errors = fileText(errorPath);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops each '\n'. A final line without one is still kept, a trailing '\n' adds no empty
  // line, and empty text gives no lines.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace kestrune::bench_test
