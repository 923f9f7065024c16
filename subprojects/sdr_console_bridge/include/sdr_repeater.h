/* The entry points of SDR Console's Data Repeater client library SDRRepeater.dll, as the bridge
 * binds them by name. Results the bridge ignores are declared as none. */
#ifndef KESTRUNE_SDR_REPEATER_H
#define KESTRUNE_SDR_REPEATER_H

#include <stdint.h>
#include <wchar.h>

#include "kestrune_sdr_console.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Owner handed to SDRRepeaterConnect when the caller names no window: there is no desktop window
 * object to pass on this platform, so a fixed token stands for it. */
#define SDR_REPEATER_DESKTOP_OWNER ((void*)(uintptr_t)1)

typedef void (*SdrRepeaterSetProgramFunction)(const wchar_t* programName);
typedef void (*SdrRepeaterIqDataSetCallbackFunction)(RepeaterIqCallback callback);
typedef void (*SdrRepeaterRadioSetCallbackFunction)(RepeaterRadioCallback callback);
/* Non-zero when connected. */
typedef int32_t (*SdrRepeaterConnectFunction)(void* owner, const wchar_t* host, uint16_t port,
                                              uint16_t udpPort);
typedef void (*SdrRepeaterDisconnectFunction)(void);
/* Only its presence is required; the bridge never calls it. */
typedef void (*SdrRepeaterConnectUdpPortFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
