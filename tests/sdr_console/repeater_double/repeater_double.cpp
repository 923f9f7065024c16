// A stand-in for SDR Console's SDRRepeater.dll: records every call in the test program's
// control, connects or refuses as scripted and, while connected, delivers the scripted radio
// reports and I/Q blocks from a thread of its own, as the Data Repeater does.
#include "repeater_double_control.h"
#include "sdr_repeater.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <thread>
#include <type_traits>

// Gives each entry point C linkage and default visibility, so it appears in the dynamic symbol
// table under its plain name.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kestrune;

// The single delivery thread of this loaded copy. Connect replaces it and Disconnect stops it; at
// unload, the jthread destructor requests a stop and joins.
std::jthread streamer;

// Host names and the program name in the tests are ASCII.
std::string narrow(const wchar_t* text) {
  // A null name is logged as "(null)"; otherwise each wide character is cut down to one byte.
  if (text == nullptr) return "(null)";
  std::string out;
  for (; *text != L'\0'; ++text) out += static_cast<char>(*text);
  return out;
}

std::string ownerText(void* owner) {
  // The desktop sentinel is tested first, so it is logged by name instead of as an address.
  if (owner == SDR_REPEATER_DESKTOP_OWNER) return "desktop";
  if (owner == nullptr) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", owner);
  return text;
}

std::string libraryPath() {
  Dl_info info{};
  // Looks up the address of a function in this library, so the log shows the path of the file
  // actually loaded, or an empty path when dladdr finds none.
  dladdr(reinterpret_cast<void*>(&libraryPath), &info);
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

void deliver(const RepeaterEvent& event, RepeaterDoubleControl& control) {
  // Each callback is fetched from the control at delivery time, so clearing it mid-stream stops
  // that kind of delivery; an unset callback skips the event silently.
  std::visit(
      [&](const auto& what) {
        using Kind = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<Kind, RadioReport>) {
          if (const RepeaterRadioCallback radio = control.radioCallback())
            radio(L"Data Repeater double", what.centerHz, what.sampleRate);
        } else {
          if (const RepeaterIqCallback iq = control.iqCallback())
            iq(what.bytes.empty() ? nullptr : what.bytes.data(), what.bitsPerSample,
               what.frameCount);
        }
      },
      event);
}

void stream(std::stop_token stop) {
  RepeaterDoubleControl& control = repeaterDoubleControl();
  // nextEvent returns nothing only once a stop is requested and the queue is empty, so events
  // already queued are still delivered during a stop.
  while (const auto event = control.nextEvent(stop)) {
    deliver(*event, control);
    // Acknowledged only after the callback returns, so waitUntilDelivered also covers callbacks
    // that are still running.
    control.eventDelivered();
  }
}

void stopStreaming() {
  if (streamer.joinable()) {
    streamer.request_stop();
    streamer.join();
  }
}

__attribute__((constructor)) void loaded() {
  repeaterDoubleControl().record("load " + libraryPath());
}

// The streaming thread, if any, is stopped by its own destructor.
__attribute__((destructor)) void unloaded() {
  repeaterDoubleControl().record("unload " + libraryPath());
}

}  // namespace

DOUBLE_EXPORT void SDRRepeaterSetProgram(const wchar_t* programName) {
  repeaterDoubleControl().record("SetProgram(" + narrow(programName) + ")");
}

DOUBLE_EXPORT void SDRRepeaterIQDataSetCallback(RepeaterIqCallback callback) {
  repeaterDoubleControl().setIqCallback(callback);
  repeaterDoubleControl().record(callback != nullptr ? "IQDataSetCallback(set)"
                                                     : "IQDataSetCallback(null)");
}

DOUBLE_EXPORT void SDRRepeaterRadioSetCallback(RepeaterRadioCallback callback) {
  repeaterDoubleControl().setRadioCallback(callback);
  repeaterDoubleControl().record(callback != nullptr ? "RadioSetCallback(set)"
                                                     : "RadioSetCallback(null)");
}

DOUBLE_EXPORT int32_t SDRRepeaterConnect(void* owner, const wchar_t* host, uint16_t port,
                                         uint16_t udpPort) {
  RepeaterDoubleControl& control = repeaterDoubleControl();
  control.record("Connect(" + ownerText(owner) + ", " + narrow(host) + ", " + std::to_string(port) +
                 ", " + std::to_string(udpPort) + ")");
  // Any nonzero scripted result starts a fresh delivery thread, stopping the previous one first so
  // that two never run at once; a zero result starts none.
  const std::int32_t result = control.connectResult();
  if (result != 0) {
    stopStreaming();
    streamer = std::jthread(stream);
  }
  return result;
}

DOUBLE_EXPORT void SDRRepeaterDisconnect(void) {
  // Stopping first joins the thread, so any callback still running finishes before "Disconnect()"
  // is logged.
  stopStreaming();
  repeaterDoubleControl().record("Disconnect()");
}

#ifndef REPEATER_DOUBLE_WITHOUT_CONNECT_UDP_PORT
// Compiled out under this macro, which gives a double that lacks this export.
DOUBLE_EXPORT void SDRRepeaterConnectUDPPort(void) {
  repeaterDoubleControl().record("ConnectUDPPort()");
}
#endif
