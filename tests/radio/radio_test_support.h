// Small helpers shared by the radio tests.
#pragma once

#include "settings/app_settings.h"

#include <cstdint>
#include <functional>
#include <string>

// The message of the std::runtime_error that `call` throws; empty when it throws none.
std::string failureOf(const std::function<void()>& call);

RadioSettings radioAt(RadioBackend backend, std::uint16_t port, std::wstring host = L"127.0.0.1");
