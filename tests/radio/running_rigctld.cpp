/*
 * Runs a real rigctld with its dummy rig on a loopback port for a test. The constructor tries up
 * to `attempts` ports, and start waits up to startLimit for each one to listen. stop destroys the
 * child process, and restart starts it again on the same port. retryingDrops repeats an exchange
 * only after the two failures that a dropped connection causes.
 */
#include "running_rigctld.h"

#include "loopback_peer.h"
#include "radio/radio_frequency.h"
#include "radio_test_support.h"

#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

constexpr auto startLimit = std::chrono::milliseconds(10000);
constexpr int attempts = 6;

}  // namespace

RunningRigctld::RunningRigctld() {
  // KESTRUNE_RIGCTLD holds the rigctld path; when it is empty, no test can run.
  if (std::string(KESTRUNE_RIGCTLD).empty()) {
    throw std::runtime_error("rigctld is missing; run scripts/install-deps");
  }
  // A port found free can be taken by a parallel test before rigctld binds it: try another.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    listenPort = freeLoopbackPort();
    if (start()) return;
  }
  throw std::runtime_error("rigctld did not start listening");
}

bool RunningRigctld::start() {
  // Assigning to `process` destroys any child left by an earlier attempt before the new one is
  // kept.
  process = std::make_unique<ChildProcess>(std::vector<std::string>{
      KESTRUNE_RIGCTLD, "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(listenPort)});
  return waitForListener(listenPort, startLimit);
}

void RunningRigctld::stop() { process.reset(); }

void RunningRigctld::restart() {
  stop();
  if (!start()) throw std::runtime_error("rigctld did not listen again on its port");
}

RadioSettings RunningRigctld::settings() const {
  return radioAt(RadioBackend::Rigctld, listenPort);
}

RadioHz RunningRigctld::call(const RadioSettings& settings, RadioHz target) {
  return retryingDrops([&] { return radioFrequency(settings, target); });
}

RadioHz RunningRigctld::retryingDrops(const std::function<RadioHz()>& exchange) {
  // `attempt` counts from 1, so the exchange runs at most six times and the sixth drop is
  // rethrown. Any other failure is rethrown at once.
  for (int attempt = 1;; ++attempt) {
    try {
      return exchange();
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      const bool dropped = message == "No complete response from rigctld." ||
                           message == "Could not send the rigctld command.";
      if (!dropped || attempt == attempts) throw;
    }
  }
}

}  // namespace kestrune
