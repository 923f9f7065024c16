// Small helpers shared by the radio tests.
#pragma once

#include "settings/app_settings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrune {

// The message of the std::runtime_error that `call` throws; empty when it throws none.
std::string failureOf(const std::function<void()>& call);

RadioSettings radioAt(RadioBackend backend, std::uint16_t port, std::wstring host = L"127.0.0.1");

// Two threads at once each tune to `target` and read it back through `frequency` (which takes a
// target, 0 for a read); each must succeed and read `target`.
void expectTwoThreadsTuneAndRead(const std::function<RadioHz(RadioHz)>& frequency, RadioHz target);

}  // namespace kestrune
