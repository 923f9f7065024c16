/*
 * Keeps the latest dial that radio-info broadcasts report for one radio number. The constructor
 * binds the listener. Each poll drains up to 32 waiting datagrams and keeps the last accepted
 * frequency, stamped with the time of the poll that took it. It reports that frequency only while
 * it is fresh. Listener holds the socket and this remembered reading across polls.
 */
#include "radio/n1mm_radio.h"

#include "app_info/catalogue_key.h"

#include "platform/udp_listen_socket.h"
#include "radio/radio_info.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

namespace kestrune {
namespace {

// Bounds the work of one poll, so a flood of datagrams cannot keep it from returning; the rest
// wait for the next poll.
constexpr std::size_t datagramsPerPoll = 32;
constexpr std::size_t datagramCapacity = 4096;
constexpr std::chrono::nanoseconds freshness{std::chrono::seconds(25)};

UdpListenSocket openListener(std::uint16_t port) {
  auto opened = UdpListenSocket::bindAnyAddress(port);
  if (auto* socket = std::get_if<UdpListenSocket>(&opened)) {
    return std::move(*socket);
  }
  // Each failure kind gets its own message; only the bind failure also points to the port setting.
  switch (std::get<UdpOpenFailure>(opened)) {
    case UdpOpenFailure::Socket:
      throw std::runtime_error(N_("Could not open the N1MM UDP listener."));
    case UdpOpenFailure::Configure:
      throw std::runtime_error(N_("Could not configure the N1MM UDP listener."));
    case UdpOpenFailure::Bind:
      break;
  }
  throw std::runtime_error(
      N_("Could not bind the N1MM UDP listener. Check the listen port in CAT settings."));
}

}  // namespace

struct N1mmRadio::Listener {
  UdpListenSocket socket;
  int radioNr = 1;
  RadioHz lastHz = 0;
  SteadyTime lastAt{};
};

N1mmRadio::N1mmRadio(const RadioSettings& settings)
    : listener(std::make_unique<Listener>(
          Listener{openListener(settings.n1mmPort), settings.n1mmRadio})) {}

N1mmRadio::~N1mmRadio() = default;

RadioHz N1mmRadio::poll(SteadyTime now) {
  // One 4096-byte buffer is reused for every datagram; larger ones come back as Oversize and are
  // skipped.
  std::array<char, datagramCapacity> buffer{};
  for (std::size_t taken = 0; taken < datagramsPerPoll; ++taken) {
    const UdpReceipt receipt = listener->socket.receive(buffer);
    if (receipt.kind == UdpReceipt::Kind::Empty) {
      break;
    }
    if (receipt.kind == UdpReceipt::Kind::Failed) {
      throw std::runtime_error(N_("Could not receive N1MM UDP broadcasts."));
    }
    if (receipt.kind == UdpReceipt::Kind::Oversize) {
      continue;
    }
    // A disconnected report yields 0, which is stored like a frequency and so returned until a
    // newer report replaces it.
    const auto hertz =
        radioInfoFrequency(std::string_view(buffer.data(), receipt.size), listener->radioNr);
    if (hertz) {
      listener->lastHz = *hertz;
      listener->lastAt = now;
    }
  }
  // E.g. a reading taken by the poll at 100 s is returned until 125 s and gives 0 from 125 s on.
  // lastAt starts at the clock's epoch while lastHz is 0, so before any reading the result is 0
  // either way.
  return now - listener->lastAt < freshness ? listener->lastHz : 0;
}

}  // namespace kestrune
