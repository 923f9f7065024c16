// A bridge library that lacks closeSdrConsoleRepeater, as a damaged or outdated file would.
#include "kestrune_sdr_console.h"

extern "C" __attribute__((visibility("default"))) int openSdrConsoleRepeater(
    const wchar_t*, const wchar_t*, uint16_t, uint16_t, void*, RepeaterIqCallback,
    RepeaterRadioCallback) {
  return SDR_CONSOLE_REPEATER_NOT_CONNECTED;
}
