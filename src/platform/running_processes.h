// The processes running on this machine, as far as this user may see them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

struct RunningProcess {
  std::string name;             // executable name as the system keeps it (at most 15 bytes)
  std::filesystem::path image;  // full path of its executable; empty when it cannot be read
};

// Every process in ascending process-id order; processes that end meanwhile are left out.
std::vector<RunningProcess> runningProcesses();

}  // namespace kestrune
