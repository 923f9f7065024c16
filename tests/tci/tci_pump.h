// Drives a TCI connection from the test thread the way the main loop does: `service` again and
// again while the test server's thread answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrune {

// Bounds every wait on the peer so that a fault fails the test instead of hanging it.
inline constexpr std::chrono::seconds tciPeerBound{20};

// Services until `done()` holds; a failure thrown by service fails the assertion.
template <class Link, class Done>
::testing::AssertionResult serviceUntil(Link& link, Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + tciPeerBound;
  while (!done()) {
    try {
      link.service();
    } catch (const std::exception& failure) {
      return ::testing::AssertionFailure() << "service threw: " << failure.what();
    }
    if (done()) break;
    if (std::chrono::steady_clock::now() > giveUp) {
      return ::testing::AssertionFailure() << "the peer did not get there";
    }
    // Lets the server thread and the kernel move the bytes.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return ::testing::AssertionSuccess();
}

// Services until service throws and returns the message; empty when it never does.
template <class Link>
std::string serviceUntilFailure(Link& link) {
  const auto giveUp = std::chrono::steady_clock::now() + tciPeerBound;
  while (std::chrono::steady_clock::now() < giveUp) {
    try {
      link.service();
    } catch (const std::exception& failure) {
      return failure.what();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return {};
}

// The message service throws now, or empty.
template <class Link>
std::string serviceFailure(Link& link) {
  try {
    link.service();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return {};
}

}  // namespace kestrune
