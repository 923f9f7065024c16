// Runs a built program to its end and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::bench_test {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program was ended by a signal
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Starts arguments[0] (a path) with the other arguments, its output sent to files in scratch,
// and waits for it. Throws std::runtime_error when it cannot be started.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratch);

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace kestrune::bench_test
