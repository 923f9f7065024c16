/*
 * Talks to Hamlib's rigctld, one command per TCP connection. rigctldFrequency builds either the
 * read command "f" or a tune command "F <hz>". rigctld then resolves the settings' host, connects
 * through connectToRigctld, sends the line and returns the first reply line that readReplyLine
 * collects. Every failure along the way becomes a std::runtime_error carrying a catalogue key for
 * the user's message. A tune counts as accepted only when that line is exactly "RPRT 0".
 */
#include "radio/rigctld_link.h"

#include "app_info/catalogue_key.h"

#include "radio/dial_frequency_text.h"
#include "text/integer_text.h"
#include "text/utf8_wide.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {
namespace {

using std::chrono::milliseconds;

// Time budgets: the address walk starts no new connect after 4000 ms, each connect may wait 2000
// ms, each send or receive 2000 ms, and a whole reply 2000 ms.
constexpr milliseconds addressWalkLimit{4000};
constexpr milliseconds connectWait{2000};
constexpr milliseconds transferTimeout{2000};
constexpr milliseconds replyDeadline{2000};
constexpr std::size_t receiveChunk = 128;
constexpr std::size_t longestReply = 256;  // collected bytes without a line end that give up

constexpr std::string_view tuneAccepted = "RPRT 0";

// Accumulates chunks until a newline arrives, then returns what precedes it with one trailing CR
// dropped, so "RPRT 0\r\n" yields "RPRT 0"; bytes after the first newline are discarded. The size
// and deadline checks run only before each receive, and a single receive may itself block up to
// the transfer time-out. A peer that closes or fails before sending a newline gives the "No
// complete response" message.
std::string readReplyLine(StreamSocket& socket) {
  const auto start = std::chrono::steady_clock::now();
  std::string collected;
  std::array<char, receiveChunk> chunk{};
  for (;;) {
    if (collected.size() >= longestReply ||
        std::chrono::steady_clock::now() - start >= replyDeadline) {
      throw std::runtime_error(N_("Invalid response from rigctld."));
    }
    const std::ptrdiff_t received = socket.receive(chunk);
    if (received <= 0) {
      throw std::runtime_error(N_("No complete response from rigctld."));
    }
    collected.append(chunk.data(), static_cast<std::size_t>(received));
    const std::size_t lineEnd = collected.find('\n');
    if (lineEnd != std::string::npos) {
      collected.resize(lineEnd);
      if (!collected.empty() && collected.back() == '\r') {
        collected.pop_back();
      }
      return collected;
    }
  }
}

// One exchange: `command` carries its LF; the reply's first line comes back without its end.
std::string rigctld(const RadioSettings& settings, std::string_view command) {
  const auto host = cStringUtf8FromWide(settings.host);
  // A host that cannot be converted to UTF-8 leaves addresses empty, so it is reported the same
  // way as a name that does not resolve.
  const auto addresses = host ? resolveStreamAddresses(*host, settings.port) : std::nullopt;
  if (!addresses) {
    throw std::runtime_error(N_("Could not resolve the rigctld host."));
  }
  StreamSocket socket =
      connectToRigctld(*addresses, [] { return std::chrono::steady_clock::now(); });
  if (!socket.valid()) {
    throw std::runtime_error(N_("Could not connect to rigctld."));
  }
  if (!socket.sendAll(command)) {
    throw std::runtime_error(N_("Could not send the rigctld command."));
  }
  return readReplyLine(socket);
}

}  // namespace

// The elapsed time is checked only before each address, so a connect begun just under 4000 ms may
// still wait its full 2000 ms. A socket that connects but cannot be made blocking or given
// time-outs is dropped, and the next address is tried.
StreamSocket connectToRigctld(std::span<const StreamAddress> addresses, const SteadyNow& now) {
  const auto start = now();
  for (const StreamAddress& address : addresses) {
    if (now() - start >= addressWalkLimit) {
      break;
    }
    StreamSocket socket = StreamSocket::open(address);
    if (!socket.valid()) {
      continue;
    }
    if (socket.connect(address, connectWait) && socket.setBlocking() &&
        socket.setTransferTimeouts(transferTimeout)) {
      return socket;
    }
  }
  return {};
}

RadioHz rigctldFrequency(const RadioSettings& settings, RadioHz target) {
  // A target of 0 is the read request, not a frequency.
  if (target == 0) {
    const auto hertz = dialFrequencyFromText(rigctld(settings, "f\n"));
    if (!hertz) {
      throw std::runtime_error(N_("The radio returned an invalid frequency."));
    }
    return *hertz;
  }
  // Example: target 14025000 sends "F 14025000\n"; any other reply than "RPRT 0", a nonzero RPRT
  // code included, counts as a rejection.
  if (rigctld(settings, "F " + integerText(target) + "\n") != tuneAccepted) {
    throw std::runtime_error(N_("rigctld rejected the frequency."));
  }
  return target;
}

}  // namespace kestrune
