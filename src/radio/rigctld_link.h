// Hamlib rigctld over TCP: one connection per command.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "platform/tcp_stream.h"
#include "settings/app_settings.h"

#include <chrono>
#include <functional>
#include <span>

namespace kestrune {

// Reads the dial (target 0) or tunes to `target` (> 0) through rigctld at the settings' host
// and port. Throws std::runtime_error with the user's message on any failure.
RadioHz rigctldFrequency(const RadioSettings& settings, RadioHz target);

// Walks the addresses in order and returns the first connected socket, blocking and with its
// transfer time-outs set; no new address is tried once 4000 ms have passed on `now`'s clock.
// An invalid socket when none connected.
StreamSocket connectToRigctld(std::span<const StreamAddress> addresses, const SteadyNow& now);

}  // namespace kestrune
