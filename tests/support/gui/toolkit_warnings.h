// The warnings and criticals that GTK and GLib log while a window test runs, recorded so that the
// test can fail on them; every message is still written to the terminal as usual.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune::test {

// Records from its construction on. The first one made installs the process's log writer (GLib
// allows one), which stays for the rest of the run.
class ToolkitWarnings {
 public:
  ToolkitWarnings();

  // "domain: message" for each warning or critical logged since construction.
  std::vector<std::string> messages() const;

 private:
  std::size_t first;
};

}  // namespace kestrune::test
