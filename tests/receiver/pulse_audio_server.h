// A private PulseAudio daemon for one test: a null sink whose monitor is the default source,
// reached over a unix socket in a temporary folder, with no real sound card. It sets this
// process's PULSE_* variables so that the ALSA "pulse" device and paplay use it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

class PulseAudioServer {
 public:
  PulseAudioServer();
  ~PulseAudioServer();
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  // Starts the daemon and waits until it accepts connections; the reason when it cannot.
  std::optional<std::string> start();
  // Ends the daemon at once, as a crash would.
  void kill();

  // Starts paplay on the null sink; returns its process id.
  pid_t play(const std::filesystem::path& wav) const;
  // Whether a process started here has ended (reaped).
  static bool ended(pid_t pid);

  const std::filesystem::path& folder() const { return root; }

 private:
  std::filesystem::path root;
  std::filesystem::path socket;
  pid_t daemon = -1;
};
