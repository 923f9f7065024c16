#include "pulse_daemon.h"

#include "platform/pulse_client.h"

#include <pulse/introspect.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrune {
namespace {

constexpr auto startLimit = std::chrono::seconds(15);
constexpr auto queryLimit = std::chrono::milliseconds(5000);
// The keepers' record latency: the null sinks render in pieces of this size while they run.
constexpr const char* keeperLatency = "--latency-msec=10";
// How far a player writes ahead: it rides out a stall of that length on a busy machine, where a
// player that runs dry leaves a hole in the middle of its sound.
constexpr const char* playerLatency = "--latency-msec=2000";
constexpr auto pollInterval = std::chrono::milliseconds(10);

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

// Waits (bounded) until a started query or command has been answered.
bool complete(PulseConnection& connection, pa_operation* operation) {
  if (operation == nullptr) return false;
  const bool answered = connection.runUntil(
      [operation] { return pa_operation_get_state(operation) == PA_OPERATION_DONE; }, queryLimit);
  pa_operation_unref(operation);
  return answered;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string nullSinkModule(const NullSink& sink) {
  // Two levels of quoting: the module argument holds a property list whose value has blanks.
  return "--load=module-null-sink sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
         " channels=" + std::to_string(sink.channels) + " sink_properties='device.description=\"" +
         sink.description + "\"'";
}

}  // namespace

PulseDaemon::PulseDaemon(std::vector<NullSink> sinks) : sinks(std::move(sinks)) {
  char pattern[] = "/tmp/kestrune-pulse-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) root = pattern;
}

PulseDaemon::~PulseDaemon() {
  kill();
  for (auto it = savedEnvironment.rbegin(); it != savedEnvironment.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  if (!root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
}

void PulseDaemon::setEnvironment(const char* name, const std::string& value) {
  const char* previous = ::getenv(name);
  savedEnvironment.emplace_back(
      name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

std::string PulseDaemon::serverAddress() const { return "unix:" + socket.string(); }

std::optional<std::string> PulseDaemon::start() {
  if (root.empty()) return "no temporary folder";
  const std::filesystem::path runtime = root / "runtime";
  const std::filesystem::path home = root / "home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  socket = runtime / "native";
  const std::filesystem::path clientConfig = root / "client.conf";
  // Shared memory stays off on both sides: a client that shared memory with a server that dies
  // can block, and tests end the server on purpose.
  std::ofstream(clientConfig) << "autospawn = no\nenable-shm = no\n";

  setEnvironment("XDG_RUNTIME_DIR", runtime.string());
  setEnvironment("PULSE_RUNTIME_PATH", runtime.string());
  setEnvironment("HOME", home.string());
  setEnvironment("XDG_CONFIG_HOME", (home / ".config").string());
  setEnvironment("PULSE_CLIENTCONFIG", clientConfig.string());
  setEnvironment("PULSE_SERVER", serverAddress());

  // The protocol module comes last: once the socket accepts, every sink exists. The daemon asks
  // for the priorities a desktop's sound server has: at normal priority on a busy machine it
  // sends the monitors' fragments late, and a capture fills such a hole with silence. Where the
  // system refuses them, it runs at normal priority.
  std::vector<std::string> arguments{"pulseaudio",          "-n",
                                     "--daemonize=no",      "--system=no",
                                     "--exit-idle-time=-1", "--disallow-exit",
                                     "--use-pid-file=no",   "--disable-shm=yes",
                                     "--realtime=yes",      "--high-priority=yes",
                                     "--log-target=stderr", "--log-level=error"};
  for (const NullSink& sink : sinks) arguments.push_back(nullSinkModule(sink));
  arguments.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                      socket.string());
  const std::filesystem::path log = root / "daemon.log";
  try {
    daemon.emplace(arguments, log);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (!accepts(socket)) {
    if (daemon->ended()) {
      daemon.reset();
      return "pulseaudio exited: " + fileText(log);
    }
    if (std::chrono::steady_clock::now() > deadline) return "pulseaudio did not accept connections";
    std::this_thread::sleep_for(pollInterval);
  }
  return keepSinksResponsive();
}

// A null sink that nobody asks for a short latency renders two seconds ahead, and a stream that
// arrives later is heard only when that block has passed. A recorder with a short latency on
// every monitor keeps the blocks short; a suspend and resume restarts the sink's clock with them.
std::optional<std::string> PulseDaemon::keepSinksResponsive() {
  for (const NullSink& sink : sinks) {
    keepers.emplace_back(std::vector<std::string>{"parec", "--device=" + sink.name + ".monitor",
                                                  keeperLatency, "--raw"},
                         "/dev/null");
  }
  PulseConnection connection;
  if (connection.create("kestrune-test-daemon") != 0 ||
      connection.connect(std::chrono::duration_cast<std::chrono::milliseconds>(startLimit)) != 0) {
    return "the daemon does not answer";
  }
  pa_context* context = connection.context();
  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  for (;;) {
    std::size_t recorders = 0;
    const bool listed = complete(
        connection, pa_context_get_source_output_info_list(
                        context,
                        [](pa_context*, const pa_source_output_info*, int eol, void* count) {
                          if (eol == 0) ++*static_cast<std::size_t*>(count);
                        },
                        &recorders));
    if (!listed) return "the recorders cannot be listed";
    if (recorders >= sinks.size()) break;
    if (std::chrono::steady_clock::now() > deadline) return "the recorders did not connect";
    std::this_thread::sleep_for(pollInterval);
  }
  for (const NullSink& sink : sinks) {
    if (!suspend(sink.name, true) || !suspend(sink.name, false)) {
      return "could not restart " + sink.name;
    }
  }
  return std::nullopt;
}

bool PulseDaemon::suspend(const std::string& sink, bool suspended) const {
  PulseConnection connection;
  return connection.create("kestrune-test-daemon") == 0 && connection.connect(queryLimit) == 0 &&
         complete(connection, pa_context_suspend_sink_by_name(connection.context(), sink.c_str(),
                                                              suspended ? 1 : 0, nullptr, nullptr));
}

bool PulseDaemon::stall(bool stalled) const {
  return daemon && ::kill(daemon->pid(), stalled ? SIGSTOP : SIGCONT) == 0;
}

void PulseDaemon::kill() {
  keepers.clear();
  if (daemon) daemon->kill();
  daemon.reset();
}

std::filesystem::path PulseDaemon::playerCopy(const std::string& name) const {
  const std::filesystem::path target = root / name;
  std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/paplay"), target,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return std::filesystem::canonical(target);
}

TestProcess PulseDaemon::play(const std::filesystem::path& program, const std::string& sink,
                              const std::filesystem::path& wav) const {
  return TestProcess({program.string(), "--device=" + sink, playerLatency, wav.string()},
                     root / "players.log");
}

}  // namespace kestrune
