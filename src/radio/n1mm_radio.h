// The dial as N1MM Logger+ broadcasts it: a UDP listener for its radio-info datagrams.
#pragma once

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"

#include <chrono>
#include <memory>

namespace kestrune {

class N1mmRadio {
 public:
  // Listens on `n1mmPort` of every local IPv4 address (shared with other listeners) for radio
  // `n1mmRadio`. Throws std::runtime_error with the user's message when it cannot.
  explicit N1mmRadio(const RadioSettings& settings);
  ~N1mmRadio();
  N1mmRadio(const N1mmRadio&) = delete;
  N1mmRadio& operator=(const N1mmRadio&) = delete;

  // Takes in the datagrams that have arrived (at most 32, without blocking) and returns the
  // dial in hertz from the latest accepted one when it is younger than 25 s at `now`; 0 when
  // there is none or it said the radio is disconnected. Throws std::runtime_error when
  // receiving fails.
  RadioHz poll(SteadyTime now);

 private:
  struct Listener;
  std::unique_ptr<Listener> listener;
};

}  // namespace kestrune
