/*
 * Implements client TCP streams over POSIX sockets. resolveStreamAddresses copies each resolver
 * result into a StreamAddress. A caller then opens a StreamSocket for one address and connects it
 * in non-blocking mode with a bounded poll. It switches back with setBlocking, bounds transfers
 * with setTransferTimeouts, and then sends and receives. The transfer time-outs only bound
 * blocking calls, and on a still non-blocking socket a send that would wait makes sendAll return
 * false. Each StreamSocket owns one descriptor; moves hand it over, close releases it, and -1
 * marks none.
 */
#include "platform/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

// Reads the current status flags and sets or clears only O_NONBLOCK, keeping the others; false
// when either fcntl call fails.
bool setNonBlocking(int fd, bool nonBlocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, wanted) == 0;
}

// Waits for the socket to become writable, going on after signals until `wait` has passed.
bool waitWritable(int fd, std::chrono::milliseconds wait) {
  // The deadline is fixed once, so each retry after a signal polls only for the time still left
  // rather than the whole wait again.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLOUT, 0};
    // A remainder of zero or less, including one under a millisecond that the cast truncates,
    // polls once without waiting; e.g. 2000 ms with 300 ms gone polls for 1700 ms.
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) {
      // An error or hang-up also ends the wait as ready, because the connect has then finished;
      // the caller reads SO_ERROR to tell success from failure.
      return (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    }
    // errno is read only when poll returned -1; a time-out (0) or any error but EINTR ends the
    // wait with false.
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// Splits the duration into whole seconds and the remaining microseconds, e.g. 2500 ms into 2 s and
// 500000 µs, the form the socket time-out options take.
timeval toTimeval(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
  return timeval{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
}

}  // namespace

std::optional<std::vector<StreamAddress>> resolveStreamAddresses(const std::string& host,
                                                                 std::uint16_t port) {
  // An embedded NUL would cut the C string given to the resolver short, so such a host is refused
  // instead of resolving a shorter name.
  if (host.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
    return std::nullopt;
  }
  std::vector<StreamAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // An address longer than the storage is skipped rather than copied past its end, so the vector
    // can be empty even though resolution succeeded.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    StreamAddress address;
    address.family = entry->ai_family;
    address.type = entry->ai_socktype;
    address.protocol = entry->ai_protocol;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(list);
  return addresses;
}

StreamSocket::~StreamSocket() { close(); }

// The source is left at -1, so only one object ever closes the descriptor.
StreamSocket::StreamSocket(StreamSocket&& other) noexcept : fd(other.fd) { other.fd = -1; }

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
  if (this != &other) {
    // The self-check keeps a self-move from closing the descriptor it is about to keep.
    close();
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

void StreamSocket::close() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

StreamSocket StreamSocket::open(const StreamAddress& address) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started through exec; a failed socket call
  // yields -1, which valid() reports as invalid.
  return StreamSocket(::socket(address.family, address.type | SOCK_CLOEXEC, address.protocol));
}

bool StreamSocket::connect(const StreamAddress& address, std::chrono::milliseconds wait) {
  // Non-blocking mode lets connect return at once, so the poll below can bound how long it takes.
  if (!setNonBlocking(fd, true)) {
    return false;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
    return true;
  }
  // EINTR leaves the connect running in the background, like EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) {
    return false;
  }
  if (!waitWritable(fd, wait)) {
    return false;
  }
  int pending = 0;
  socklen_t length = sizeof pending;
  // Once the socket is writable, SO_ERROR holds the connect's outcome; a refused or unreachable
  // peer shows up there as a non-zero code.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
}

bool StreamSocket::setBlocking() { return setNonBlocking(fd, false); }

bool StreamSocket::setTransferTimeouts(std::chrono::milliseconds timeout) {
  const timeval value = toTimeval(timeout);
  // Both directions get the same time-out; false if either option is refused, possibly after the
  // receive one was already set.
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

bool StreamSocket::sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A partial send
    // is not an error: the sent prefix is dropped and the loop sends the rest.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::ptrdiff_t StreamSocket::receive(std::span<char> buffer) {
  for (;;) {
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    // A receive time-out arrives as -1 with EAGAIN and is reported like any other error.
    return received < 0 ? -1 : received;
  }
}

}  // namespace kestrune
