/*
 * Looks up the bridge library's open and close exports and stores them in one process-wide
 * RepeaterBridge, loading the library from beside the running executable. Both pointers are
 * written only once both symbols resolve, so an unbound bridge is retried on each later call to
 * repeater().
 */
#include "sdr_console/repeater_bridge.h"

#include "platform/executable_path.h"
#include "platform/shared_library.h"

namespace kestrune {
namespace {

constexpr char bridgeFileName[] = "libKestruneSdrConsole.so";

}  // namespace

void bindRepeaterBridge(RepeaterBridge& api, const std::filesystem::path& bridgePath) {
  if (api.bound()) return;
  const auto library = SharedLibrary::load(bridgePath);
  if (!library) return;
  const auto open =
      reinterpret_cast<OpenSdrConsoleRepeaterFunction>(library->symbol("openSdrConsoleRepeater"));
  const auto close =
      reinterpret_cast<CloseSdrConsoleRepeaterFunction>(library->symbol("closeSdrConsoleRepeater"));
  if (open == nullptr || close == nullptr) return;
  // Keeping the library loaded only after both exports resolve keeps the stored pointers valid for
  // the rest of the run.
  library->keepLoaded();
  api.open = open;
  api.close = close;
}

RepeaterBridge& repeater() {
  static RepeaterBridge api;
  if (!api.bound()) {
    const std::filesystem::path program = executablePath();
    if (!program.empty()) bindRepeaterBridge(api, program.parent_path() / bridgeFileName);
  }
  return api;
}

}  // namespace kestrune
