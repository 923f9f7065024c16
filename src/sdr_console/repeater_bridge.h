// Run-time binding of the bridge library libKestruneSdrConsole.so.
#pragma once

#include "kestrune_sdr_console.h"

#include <filesystem>

namespace kestrune {

// The bridge's two entry points; both null until the bridge is bound, then fixed for the run.
struct RepeaterBridge {
  OpenSdrConsoleRepeaterFunction open = nullptr;
  CloseSdrConsoleRepeaterFunction close = nullptr;

  bool bound() const { return open != nullptr && close != nullptr; }
};

// Binds the bridge library at `bridgePath` into `api` unless it is bound already. A library
// that lacks either export is unloaded again; a bound one stays loaded for the rest of the run.
// An unbound bridge is simply tried again by the next call, so a bridge file put in place later
// takes effect without restarting the program.
void bindRepeaterBridge(RepeaterBridge& api, const std::filesystem::path& bridgePath);

// The process's bridge, libKestruneSdrConsole.so beside the executable, bound on first use
// (and on every later use while it cannot be bound). GUI thread only.
RepeaterBridge& repeater();

}  // namespace kestrune
