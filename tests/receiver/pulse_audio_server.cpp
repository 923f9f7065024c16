/*
 * Runs a private pulseaudio daemon for tests inside a fresh temporary folder. The constructor
 * makes the folder. start writes a client config, points this process's environment at the
 * folder's socket, spawns the daemon with a mono 48000 Hz null sink, and polls the socket until a
 * connect succeeds. kill or the destructor ends the daemon. Children are spawned with posix_spawnp
 * and the inherited environment, so any started after start, such as paplay through play, reach
 * the same daemon. The daemon pid is the shared state: -1 means none, and ended or kill set it
 * back to -1 so no pid is signalled twice.
 */
#include "pulse_audio_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// environ is handed to posix_spawnp so that children inherit the variables start sets with setenv.
extern char** environ;

namespace {

constexpr const char* sinkName = "kestrune_null";
constexpr auto startLimit = std::chrono::seconds(15);
constexpr auto pollInterval = std::chrono::milliseconds(20);

// argv points into the strings of arguments, which live for the whole call. stdin comes from
// /dev/null, and stdout and stderr are both appended to output, which is created with mode 0600.
// Returns -1 when posix_spawnp fails, for instance when the program is not found on PATH.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in order, so stdout is already the opened log by the time it is copied onto
  // stderr.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// A successful connect is the sign that the daemon is listening, and the socket is closed at once.
// The zeroed address keeps the last byte of sun_path zero, so a longer path is cut short rather
// than overrun.
bool accepts(const std::filesystem::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PulseAudioServer::PulseAudioServer() {
  // mkdtemp replaces the X characters in place with a unique name and creates the folder. On
  // failure root stays empty and start reports that.
  char pattern[] = "/tmp/kestrune-pulse-XXXXXX";
  if (mkdtemp(pattern) != nullptr) root = pattern;
}

// Kills the daemon before removing its folder, so it no longer writes there; removal errors are
// ignored.
PulseAudioServer::~PulseAudioServer() {
  kill();
  if (!root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
}

std::optional<std::string> PulseAudioServer::start() {
  if (root.empty()) return "no temporary folder";
  const std::filesystem::path runtime = root / "runtime";
  const std::filesystem::path home = root / "home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home);
  // Limits the runtime folder, which holds the socket, to its owner.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  socket = runtime / "native";
  const std::filesystem::path clientConfig = root / "client.conf";
  // Shared memory stays off on both sides: libpulse blocks for ever when a server that shared
  // memory with it dies, and one test ends the server on purpose.
  std::ofstream(clientConfig) << "autospawn = no\nenable-shm = no\n";

  // The daemon and every client of this process and its children find the server here.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  setenv("PULSE_SINK", sinkName, 1);
  setenv("PULSE_SOURCE", (std::string(sinkName) + ".monitor").c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  const std::filesystem::path log = root / "daemon.log";
  daemon = spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                  "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes",
                  "--log-target=stderr", "--log-level=error",
                  "--load=module-null-sink sink_name=" + std::string(sinkName) +
                      " rate=48000 channels=1",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
                 log);
  if (daemon < 0) return "pulseaudio could not be started";
  // Checks the socket every 20 ms for at most 15 s. A daemon that exits early is reaped by ended,
  // its pid is dropped so kill never signals it, and its log becomes the returned reason.
  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (!accepts(socket)) {
    if (ended(daemon)) {
      daemon = -1;
      return "pulseaudio exited: " + fileText(log);
    }
    if (std::chrono::steady_clock::now() > deadline) return "pulseaudio did not accept connections";
    std::this_thread::sleep_for(pollInterval);
  }
  // Makes the null sink's monitor the server's default source. pactl's exit status is not checked;
  // start only waits so the command has finished before it returns.
  const pid_t setDefault =
      spawn({"pactl", "set-default-source", std::string(sinkName) + ".monitor"}, log);
  int status = 0;
  if (setDefault > 0) waitpid(setDefault, &status, 0);
  return std::nullopt;
}

void PulseAudioServer::kill() {
  // A daemon of -1 (never started, already killed or already reaped) makes this a no-op, so the
  // destructor may call it after a test already has.
  if (daemon <= 0) return;
  ::kill(daemon, SIGKILL);
  int status = 0;
  // Reaps the killed daemon so no zombie remains while its pid is still recorded.
  waitpid(daemon, &status, 0);
  daemon = -1;
}

pid_t PulseAudioServer::play(const std::filesystem::path& wav) const {
  // Output goes to paplay.log in the temporary folder; the result is -1 when paplay cannot be
  // spawned.
  return spawn({"paplay", "--device=" + std::string(sinkName), wav.string()}, root / "paplay.log");
}

// With WNOHANG, waitpid returns 0 while pid runs and pid once it has exited and been reaped. Any
// other result, such as an error for a pid reaped before, gives false.
bool PulseAudioServer::ended(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}
