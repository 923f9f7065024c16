#include "platform/process_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace kestrune {
namespace {

// Room for the longest path the link can hold in practice; a longer one counts as unreadable.
constexpr std::size_t longestExecutablePath = 32768;

}  // namespace

std::optional<std::string> processExecutable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(longestExecutablePath);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

ProcessExitWatch::~ProcessExitWatch() { close(); }

ProcessExitWatch::ProcessExitWatch(ProcessExitWatch&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

ProcessExitWatch& ProcessExitWatch::operator=(ProcessExitWatch&& other) noexcept {
  if (this != &other) {
    close();
    descriptor = std::exchange(other.descriptor, -1);
  }
  return *this;
}

void ProcessExitWatch::close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

bool ProcessExitWatch::open(pid_t pid) {
  close();
  if (pid <= 0) return false;
  // pidfd_open has no C library wrapper on this system; its descriptors are close-on-exec.
  const long opened = ::syscall(SYS_pidfd_open, pid, 0);
  if (opened < 0) return false;
  descriptor = static_cast<int>(opened);
  return true;
}

bool ProcessExitWatch::ended() const {
  if (descriptor < 0) return true;
  // A process descriptor becomes readable when the process has exited.
  pollfd entry{descriptor, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

}  // namespace kestrune
