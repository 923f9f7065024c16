// The SDR Console bridge: loads SDR Console's SDRRepeater.dll from the path the program gives,
// binds its entry points by name, hands it the program's callbacks and connects to the Data
// Repeater. The program calls both exports on its GUI thread only, so the state has no lock; the
// callbacks go from SDRRepeater.dll straight to the program, past this library.
#include "kestrune_sdr_console.h"
#include "sdr_repeater.h"
#include "text/utf8_wide.h"

#include <dlfcn.h>

#include <optional>
#include <string>
#include <string_view>

#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr wchar_t programName[] = L"Kestrune";

// Everything the bridge keeps between calls, for the whole process.
struct RepeaterState {
  void* repeaterModule = nullptr;  // SDRRepeater.dll while loaded
  std::wstring repeaterPath;       // where it was loaded from; consulted only while loaded
  SdrRepeaterIqDataSetCallbackFunction iqSetCallback = nullptr;
  SdrRepeaterRadioSetCallbackFunction radioSetCallback = nullptr;
  SdrRepeaterDisconnectFunction disconnect = nullptr;
  bool connected = false;
};

RepeaterState state;

void unloadRepeater() {
  dlclose(state.repeaterModule);
  state.repeaterModule = nullptr;
  state.iqSetCallback = nullptr;
  state.radioSetCallback = nullptr;
  state.disconnect = nullptr;
}

// Loads SDRRepeater.dll by its absolute path only: a bare or relative name would let the loader's
// search path pick some other file.
bool loadRepeater(std::wstring_view path) {
  try {
    if (path.empty() || path.front() != L'/') return false;
    // A NUL or a value UTF-8 cannot hold is in no file name; the loader would have cut the
    // name at a NUL and loaded another file.
    const std::optional<std::string> file = kestrune::cStringUtf8FromWide(path);
    if (!file) return false;
    void* module = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    try {
      state.repeaterPath = path;
    } catch (...) {
      dlclose(module);
      return false;
    }
    state.repeaterModule = module;
    return true;
  } catch (...) {
    return false;
  }
}

template <typename Function>
Function bind(const char* name) {
  return reinterpret_cast<Function>(dlsym(state.repeaterModule, name));
}

}  // namespace

BRIDGE_EXPORT int openSdrConsoleRepeater(const wchar_t* repeaterPath, const wchar_t* host,
                                         uint16_t port, uint16_t udpPort, void* owner,
                                         RepeaterIqCallback iqCallback,
                                         RepeaterRadioCallback radioCallback) {
  if (state.connected) return SDR_CONSOLE_REPEATER_NOT_CONNECTED;

  const std::wstring_view path = repeaterPath != nullptr ? repeaterPath : L"";
  if (state.repeaterModule != nullptr && state.repeaterPath != path) unloadRepeater();
  if (state.repeaterModule == nullptr && !loadRepeater(path))
    return SDR_CONSOLE_REPEATER_NOT_LOADABLE;

  // Every lookup is made, so a library that lacks any one of them is refused as a whole.
  const auto connect = bind<SdrRepeaterConnectFunction>("SDRRepeaterConnect");
  const auto setProgram = bind<SdrRepeaterSetProgramFunction>("SDRRepeaterSetProgram");
  state.iqSetCallback = bind<SdrRepeaterIqDataSetCallbackFunction>("SDRRepeaterIQDataSetCallback");
  state.radioSetCallback = bind<SdrRepeaterRadioSetCallbackFunction>("SDRRepeaterRadioSetCallback");
  state.disconnect = bind<SdrRepeaterDisconnectFunction>("SDRRepeaterDisconnect");
  const auto connectUdpPort = bind<SdrRepeaterConnectUdpPortFunction>("SDRRepeaterConnectUDPPort");
  if (connect == nullptr || setProgram == nullptr || state.iqSetCallback == nullptr ||
      state.radioSetCallback == nullptr || state.disconnect == nullptr ||
      connectUdpPort == nullptr) {
    unloadRepeater();
    return SDR_CONSOLE_REPEATER_INCOMPLETE;
  }

  setProgram(programName);
  state.iqSetCallback(iqCallback);
  state.radioSetCallback(radioCallback);
  void* const window = owner != nullptr ? owner : SDR_REPEATER_DESKTOP_OWNER;
  state.connected = connect(window, host, port, udpPort) != 0;
  if (!state.connected) {
    state.disconnect();
    state.iqSetCallback(nullptr);
    state.radioSetCallback(nullptr);
    return SDR_CONSOLE_REPEATER_NOT_CONNECTED;
  }
  return SDR_CONSOLE_REPEATER_CONNECTED;
}

BRIDGE_EXPORT void closeSdrConsoleRepeater(void) {
  if (!state.connected) return;
  state.disconnect();
  state.iqSetCallback(nullptr);
  state.radioSetCallback(nullptr);
  state.connected = false;
}
