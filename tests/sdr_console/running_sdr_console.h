// A running process whose executable carries SDR Console's image name, with an SDRRepeater.dll
// (the double) beside it or not.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kestrune {

enum class RepeaterBeside { Yes, No };

class RunningSdrConsole {
 public:
  RunningSdrConsole(const std::filesystem::path& folder, const std::string& imageName,
                    RepeaterBeside repeater);
  RunningSdrConsole(const RunningSdrConsole&) = delete;
  RunningSdrConsole& operator=(const RunningSdrConsole&) = delete;
  ~RunningSdrConsole();

  std::filesystem::path repeater() const { return folder / "SDRRepeater.dll"; }

 private:
  std::filesystem::path folder;
  pid_t process = -1;
};

}  // namespace kestrune
