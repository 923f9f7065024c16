// A private PulseAudio daemon for one test: null sinks only, no sound card, reached over a unix
// socket in a temporary folder. While it exists, this process's PULSE_* variables point at it,
// so the libpulse clients of this process and of the programs it starts use it; the previous
// values come back when it goes.
#pragma once

#include "test_process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

struct NullSink {
  std::string name;         // the sink name clients use
  std::string description;  // what lists show
  int channels = 2;
  int rate = 48000;  // Hz
};

class PulseDaemon {
 public:
  explicit PulseDaemon(std::vector<NullSink> sinks);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Starts the daemon and waits (bounded) until it accepts connections with every sink loaded;
  // the reason when it cannot.
  std::optional<std::string> start();
  // Ends the daemon at once, as a crash would.
  void kill();
  // Holds the daemon up (it runs no more, as on a machine too busy to schedule it) or lets it go
  // on; whether it could.
  bool stall(bool stalled) const;
  // Suspends a sink (it and its monitor stop running) or resumes it; whether the server did.
  bool suspend(const std::string& sink, bool suspended) const;

  // A copy of paplay named `name` in the folder. paplay is pacat under another name: it plays WAV
  // files only when called by a name that contains "play". Returns the copy's canonical path, the
  // one the sound server reports for its process.
  std::filesystem::path playerCopy(const std::string& name) const;
  // Starts `program` (a copy of paplay, under any name that contains "play") playing `wav` on
  // `sink`, its output going to a log in the folder.
  TestProcess play(const std::filesystem::path& program, const std::string& sink,
                   const std::filesystem::path& wav) const;

  // Scratch space that lives as long as the daemon object.
  const std::filesystem::path& folder() const { return root; }
  // What PULSE_SERVER holds: "unix:" and the socket path.
  std::string serverAddress() const;

 private:
  void setEnvironment(const char* name, const std::string& value);

  std::vector<NullSink> sinks;
  std::filesystem::path root;
  std::filesystem::path socket;
  std::optional<std::string> keepSinksResponsive();

  std::optional<TestProcess> daemon;
  std::vector<TestProcess> keepers;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
};

}  // namespace kestrune
