/* The two functions of the SDR Console bridge library (libKestruneSdrConsole.so), which the
 * program loads at run time and calls by name. No memory crosses this boundary: strings are
 * borrowed for the call and the callbacks are plain functions. */
#ifndef KESTRUNE_SDR_CONSOLE_H
#define KESTRUNE_SDR_CONSOLE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One block of I/Q: frameCount interleaved I,Q pairs; bitsPerSample 16 gives pairs of signed
 * 16-bit integers, 32 pairs of 32-bit floats on the 16-bit scale. May run on any thread. */
typedef void (*RepeaterIqCallback)(const void* data, int bitsPerSample, int frameCount);

/* The radio's RF centre in Hz and the I/Q sample rate in Hz; text is the Data Repeater's own and
 * may be null. May run on any thread. */
typedef void (*RepeaterRadioCallback)(const wchar_t* text, long long centerHz, unsigned sampleRate);

/* Results of openSdrConsoleRepeater. Any other negative result is a negated load error. */
enum {
  SDR_CONSOLE_REPEATER_CONNECTED = 1,
  SDR_CONSOLE_REPEATER_NOT_CONNECTED = 0,  /* refused, or a connection is already open */
  SDR_CONSOLE_REPEATER_INCOMPLETE = -127,  /* SDRRepeater.dll lacks an entry point */
  SDR_CONSOLE_REPEATER_NOT_LOADABLE = -126 /* SDRRepeater.dll could not be loaded */
};

/* Loads SDRRepeater.dll from repeaterPath (absolute; kept loaded while the path stays the same),
 * hands it both callbacks and connects to the Data Repeater at host:port, receiving I/Q on the
 * local UDP port udpPort. owner may be null. */
int openSdrConsoleRepeater(const wchar_t* repeaterPath, const wchar_t* host, uint16_t port,
                           uint16_t udpPort, void* owner, RepeaterIqCallback iqCallback,
                           RepeaterRadioCallback radioCallback);

/* Disconnects and clears both callbacks when a connection is open; otherwise does nothing. */
void closeSdrConsoleRepeater(void);

typedef int (*OpenSdrConsoleRepeaterFunction)(const wchar_t*, const wchar_t*, uint16_t, uint16_t,
                                              void*, RepeaterIqCallback, RepeaterRadioCallback);
typedef void (*CloseSdrConsoleRepeaterFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
