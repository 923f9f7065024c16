#include "radio_test_support.h"

#include <stdexcept>

std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

RadioSettings radioAt(RadioBackend backend, std::uint16_t port, std::wstring host) {
  RadioSettings settings;
  settings.backend = backend;
  settings.host = std::move(host);
  settings.port = port;
  return settings;
}
