// Hamlib's rigctld with its dummy rig (-m 1) on a free loopback port, for the duration of a test.
#pragma once

#include "settings/app_settings.h"

#include "child_process.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrune {

class RunningRigctld {
 public:
  // Starts rigctld and waits until it listens; throws std::runtime_error when it does not.
  RunningRigctld();

  std::uint16_t port() const { return listenPort; }
  // Ends rigctld, as a radio link that goes away.
  void stop();
  // Starts it again on the same port and waits until it listens; throws std::runtime_error when
  // it does not.
  void restart();
  RadioSettings settings() const;
  // The dial as the dummy rig reports it now, through `call`.
  RadioHz dial() const { return call(settings(), 0); }

  // radioFrequency against rigctld, or any `exchange` with it. rigctld 4.5 now and then closes a
  // new connection without reading its command (about one in thirty here, with any client); such a
  // drop is tried again, a few times at most. The program itself never retries.
  static RadioHz call(const RadioSettings& settings, RadioHz target);
  static RadioHz retryingDrops(const std::function<RadioHz()>& exchange);

 private:
  // Starts rigctld on `listenPort`; true once it listens.
  bool start();

  std::uint16_t listenPort = 0;
  std::unique_ptr<ChildProcess> process;
};

}  // namespace kestrune
