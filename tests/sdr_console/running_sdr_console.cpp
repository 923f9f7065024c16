#include "running_sdr_console.h"

#include "temporary_folder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

namespace kestrune {
namespace {

// Any small program that waits does; it is ended long before it would exit by itself.
const std::filesystem::path waitingProgram = "/bin/sleep";

}  // namespace

RunningSdrConsole::RunningSdrConsole(const std::filesystem::path& folder,
                                     const std::string& imageName, RepeaterBeside repeater)
    : folder(folder) {
  const std::filesystem::path image = copyAs(waitingProgram, folder, imageName);
  if (repeater == RepeaterBeside::Yes) copyAs(REPEATER_DOUBLE_PATH, folder, "SDRRepeater.dll");
  std::string name = imageName;
  std::string seconds = "600";
  char* arguments[] = {name.data(), seconds.data(), nullptr};
  // posix_spawn returns once the new program runs, so /proc already shows its image.
  if (posix_spawn(&process, image.c_str(), nullptr, nullptr, arguments, environ) != 0)
    throw std::runtime_error("could not start " + image.string());
}

RunningSdrConsole::~RunningSdrConsole() {
  kill(process, SIGKILL);
  waitpid(process, nullptr, 0);
}

}  // namespace kestrune
