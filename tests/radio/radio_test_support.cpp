/*
 * Shared helpers for the radio tests. failureOf turns a thrown std::runtime_error into its
 * message, radioAt builds the settings for a backend on a host and port, and
 * expectTwoThreadsTuneAndRead runs tune-then-read on two threads at once and checks both
 * afterwards.
 */
#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <stdexcept>
#include <thread>

namespace kestrune {

// Only std::runtime_error is caught; any other exception propagates. An error whose message is
// empty looks the same as no error.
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

void expectTwoThreadsTuneAndRead(const std::function<RadioHz(RadioHz)>& frequency, RadioHz target) {
  // Each worker waits on the latch until both have arrived, so that their calls overlap.
  std::latch start(2);
  std::array<std::string, 2> failures;
  std::array<RadioHz, 2> readBack{};
  std::array<std::thread, 2> workers;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    workers[i] = std::thread([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own slot in `failures` and `readBack`. Those slots are checked
      // only after the joins, so no lock is needed.
      failures[i] = failureOf([&] {
        frequency(target);
        readBack[i] = frequency(0);
      });
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  for (std::size_t i = 0; i < workers.size(); ++i) {
    EXPECT_EQ(failures[i], "") << "thread " << i;
    EXPECT_EQ(readBack[i], target) << "thread " << i;
  }
}

}  // namespace kestrune
