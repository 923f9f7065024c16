/*
 * Runs a telnet spot server and a UDP spectrum sender on wxWidgets sockets that never wait and are
 * tested for readiness with poll(). configure validates new settings and opens any new listener or
 * datagram socket into locals first. Only after that does it swap sockets in, drop clients and
 * clear the spot history as the differences require, and it reopens a listener it had to release
 * if a later step throws. poll accepts one connection, feeds each client's received bytes through
 * its TelnetSession, writes queued output back, and then erases sessions that failed or finished
 * closing. spot and announceSelection queue lines to logged-in sessions, while spectrum spaces its
 * datagrams by the steady clock.
 */
#include "network/dovuzir_network.h"

#include "app_info/catalogue_key.h"

#include <poll.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "network/cluster_text.h"
#include "settings/callsign_rules.h"
#include "settings/setting_ranges.h"

namespace kestrune {
namespace {

// User-facing messages that configure throws as std::runtime_error text.
constexpr const char* passwordMissing = N_("Enter the Telnet password or disable its requirement.");
constexpr const char* commandsNeedPassword =
    N_("Require a password to enable DOVUZIR commands on a non-local listener.");
constexpr const char* commandUserInvalid =
    N_("Enter a valid callsign for the restricted DOVUZIR user.");
constexpr const char* listenerAddressInvalid =
    N_("Invalid IPv4 address or port for the Telnet listener.");
constexpr const char* listenerUnavailable =
    N_("Could not open the Telnet listener. Check its address and port.");
constexpr const char* destinationInvalid = N_("Enter a source name and a valid UDP destination.");
constexpr const char* spectrumSocketUnavailable = N_("Could not open the UDP spectrum socket.");

// The only bind addresses that may take DOVUZIR commands without a password, byte for byte.
constexpr std::string_view loopbackAddress = "127.0.0.1";
constexpr std::string_view loopbackName = "localhost";

// A session still not logged in this long after connecting is marked failed by service and erased
// in the same poll.
constexpr auto loginLimit = std::chrono::seconds(60);
// Minimum spacing between spectrum datagrams, which allows at most about three per second.
constexpr auto spectrumInterval = std::chrono::milliseconds(333);
// Each client gets at most one read of this many bytes per poll; anything further waits for the
// next tick.
constexpr std::size_t readChunk = 768;

// Reads, writes and accepts never wait. Readiness is tested with poll() on the descriptor: the
// toolkit's own tests would dispatch the GUI event loop and could re-enter the tick calling them.
constexpr wxSocketFlags socketFlags = wxSOCKET_NOWAIT;

// Every socket opened here, accepted ones included, goes through this so that no socket event is
// delivered to the GUI event loop.
void stopNotifying(wxSocketBase& socket) {
  socket.SetFlags(socketFlags);
  socket.Notify(false);
}

bool ready(const wxSocketBase& socket, short events) {
  // A zero timeout makes poll() a pure test. Any returned event, error or hang-up included, counts
  // as ready, so the following read or write is what detects the failure.
  pollfd descriptor{static_cast<int>(socket.GetSocket()), events, 0};
  return ::poll(&descriptor, 1, 0) > 0 && descriptor.revents != 0;
}

void validateTelnet(const NetworkSettings& next) {
  if (next.requirePassword && next.password.empty()) throw std::runtime_error(passwordMissing);
  if (next.commands && !next.requirePassword && next.bindAddress != loopbackAddress &&
      next.bindAddress != loopbackName) {
    throw std::runtime_error(commandsNeedPassword);
  }
  if (next.commands && next.restrictUser && !plausibleCall(normalizeCall(next.commandUser))) {
    throw std::runtime_error(commandUserInvalid);
  }
}

// Fills `address` from a UTF-8 host name or dotted IPv4 address and a port. The name localhost is
// taken as 127.0.0.1 without asking the resolver, so a listener allowed to take commands without
// a password because it is local really is local.
bool resolveIpv4(const std::string& host, int port, wxIPV4address& address) {
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  // Out-of-range ports fail here, before the cast to unsigned short below could wrap a value such
  // as 70000.
  if (port < portNumberRange.lo || port > portNumberRange.hi) return false;
  const wxString name = host == loopbackName ? wxString(loopbackAddress.data())
                                             : wxString::FromUTF8(host.data(), host.size());
  // Invalid UTF-8 converts to an empty name, which is refused.
  if (name.empty()) return false;
  return address.Hostname(name) && address.Service(static_cast<unsigned short>(port));
}

std::unique_ptr<wxSocketServer> openListener(const wxIPV4address& address) {
  // Address reuse lets a restarted program bind its port at once; a port held by a live
  // listener still fails.
  auto listener = std::make_unique<wxSocketServer>(address, socketFlags | wxSOCKET_REUSEADDR);
  // Returns null instead of throwing, so each caller chooses its own error message.
  if (!listener->IsOk()) return nullptr;
  stopNotifying(*listener);
  return listener;
}

// Binds any local address on an ephemeral port (service 0); the socket is only used to send.
std::unique_ptr<wxDatagramSocket> openDatagramSocket() {
  wxIPV4address local;
  local.AnyAddress();
  local.Service(0);
  auto socket = std::make_unique<wxDatagramSocket>(local, socketFlags);
  if (!socket->IsOk()) return nullptr;
  stopNotifying(*socket);
  return socket;
}

}  // namespace

DovuzirNetwork::DovuzirNetwork(NetworkClock clockSource) : clock(std::move(clockSource)) {}

DovuzirNetwork::~DovuzirNetwork() = default;

// Everything that can throw runs first and writes only to locals, and the members change after the
// try block. The exception is a listener that listenerFor released, which the catch block reopens.
void DovuzirNetwork::configure(NetworkSettings next, OperatorSettings nextStation) {
  if (next.telnet) validateTelnet(next);
  // Normalized before the comparison below, so a change of spelling alone does not disconnect
  // clients.
  next.commandUser = normalizeCall(next.commandUser);

  const bool keepListener =
      server && next.port == settings.port && next.bindAddress == settings.bindAddress;
  std::unique_ptr<wxSocketServer> openedListener;
  // Set by listenerFor only when it closed the current listener to free the port.
  std::optional<wxIPV4address> released;
  std::unique_ptr<wxDatagramSocket> openedDatagram;
  // Left default when spectrum is off; spectrum() never reads it then, because spectrumSocket is
  // reset.
  wxIPV4address nextSpectrumAddress;
  try {
    if (next.telnet && !keepListener) openedListener = listenerFor(next, released);
    if (next.spectrum) {
      if (next.spectrumName.empty() ||
          !resolveIpv4(next.destination, next.destinationPort, nextSpectrumAddress)) {
        throw std::runtime_error(destinationInvalid);
      }
      // An existing datagram socket is reused, and only the destination address changes.
      if (!spectrumSocket) {
        openedDatagram = openDatagramSocket();
        if (!openedDatagram) throw std::runtime_error(spectrumSocketUnavailable);
      }
    }
  } catch (...) {
    // openedListener is non-null here only if a later spectrum step threw. It is dropped first
    // because it may hold the port the old address needs.
    if (released) {
      openedListener.reset();
      server = openListener(*released);
      // Without a listener poll serves nobody; clients cannot stay.
      if (!server) clients.clear();
    }
    // The caller receives the original exception and its message.
    throw;
  }

  // Sessions survive only when the listener stays and none of the login or command rules they were
  // admitted under changed. Changing the password, for example, disconnects every client.
  const bool keepClients =
      next.telnet && keepListener && next.requirePassword == settings.requirePassword &&
      next.password == settings.password && next.commands == settings.commands &&
      next.restrictUser == settings.restrictUser && next.commandUser == settings.commandUser;
  if (!keepClients) clients.clear();

  // When the listener is kept, openedListener is null and server is left as it is.
  if (!next.telnet) {
    server.reset();
  } else if (openedListener) {
    server = std::move(openedListener);
  }
  if (!next.spectrum) {
    spectrumSocket.reset();
  } else if (openedDatagram) {
    spectrumSocket = std::move(openedDatagram);
  }
  spectrumAddress = nextSpectrumAddress;

  // The history is cleared when the station callsign or the CQ-only filter changes, so SH/DX lists
  // only spots published under the current ones.
  if (nextStation.callsign != station.callsign || next.cqOnly != settings.cqOnly) spots.clear();
  station = std::move(nextStation);
  settings = std::move(next);
}

std::unique_ptr<wxSocketServer> DovuzirNetwork::listenerFor(
    const NetworkSettings& next, std::optional<wxIPV4address>& released) {
  wxIPV4address address;
  if (!resolveIpv4(next.bindAddress, next.port, address)) {
    throw std::runtime_error(listenerAddressInvalid);
  }
  auto listener = openListener(address);
  if (!listener && server && next.port == settings.port) {
    // Our own listener holds the port when only the spelling of its address changes or a
    // wildcard address replaces a specific one: free it and try again.
    wxIPV4address old;
    server->GetLocal(old);
    server.reset();
    // Recorded only after the reset, which is how configure's catch block knows the old listener
    // is gone.
    released = old;
    listener = openListener(address);
  }
  if (!listener) throw std::runtime_error(listenerUnavailable);
  return listener;
}

// One Context, holding references to the stored settings and history, is shared by every session
// in this pass.
void DovuzirNetwork::poll(const CommandHandler& command) {
  if (!server) return;
  acceptConnection();
  const auto now = clock.steadyNow();
  const TelnetSession::Context context{settings, spots, command, clock};
  for (Client& client : clients) service(client, now, context);
  // Erasing after the loop keeps the vector stable while service runs. A closing session stays
  // until its farewell has been fully written.
  std::erase_if(clients, [](const Client& client) {
    return client.session.failed || (client.session.closing && client.session.output.empty());
  });
}

void DovuzirNetwork::acceptConnection() {
  if (!ready(*server, POLLIN)) return;
  auto socket = std::make_unique<wxSocketBase>(socketFlags, wxSOCKET_BASE);
  // A failed accept leaves nothing to clean up.
  if (!server->AcceptWith(*socket, false)) return;
  // A connection beyond the limit is closed unanswered when `socket` goes out of scope.
  if (clients.size() >= maxClients) return;
  stopNotifying(*socket);
  // The login deadline counts from the moment of accept.
  clients.push_back(Client{std::move(socket), TelnetSession(clock.steadyNow())});
  // The new client is serviced later in this same poll, so its greeting can go out at once.
  clients.back().session.queue(greetingText(station));
}

void DovuzirNetwork::service(Client& client, SteadyTime now,
                             const TelnetSession::Context& context) {
  TelnetSession& session = client.session;
  wxSocketBase& socket = *client.socket;
  // Example: a session connected at t=0 and still awaiting its callsign or password at t=61 s
  // fails. Logged-in sessions have no time limit.
  if (session.loginState != TelnetSession::loggedIn && now - session.connectedAt > loginLimit) {
    session.failed = true;
  }
  if (!socket.IsConnected()) {
    session.failed = true;
    return;
  }
  if (session.failed) return;

  // A closing session reads nothing more and only drains its output.
  if (!session.closing && ready(socket, POLLIN)) {
    char buffer[readChunk];
    socket.Read(buffer, sizeof buffer);
    const std::size_t count = socket.LastReadCount();
    // Zero bytes without WOULDBLOCK means the peer closed or the read failed.
    if (count == 0 && socket.LastError() != wxSOCKET_WOULDBLOCK) session.failed = true;
    // Stops mid-buffer once the session fails or starts closing, so bytes after BYE or Ctrl-D are
    // discarded.
    for (std::size_t i = 0; i < count && !session.failed && !session.closing; ++i) {
      session.input(static_cast<unsigned char>(buffer[i]), context);
    }
    if (session.failed) return;
  }

  if (!session.output.empty() && ready(socket, POLLOUT)) {
    socket.Write(session.output.data(), static_cast<wxUint32>(session.output.size()));
    // Only the bytes actually written are erased; a partial write leaves the rest for the next
    // poll.
    session.output.erase(0, socket.LastWriteCount());
    if (socket.Error() && socket.LastError() != wxSOCKET_WOULDBLOCK) session.failed = true;
  }
}

std::size_t DovuzirNetwork::users() const {
  return static_cast<std::size_t>(
      std::count_if(clients.begin(), clients.end(),
                    [](const Client& client) { return client.session.loggedInAndOpen(); }));
}

void DovuzirNetwork::spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq,
                          bool de) {
  // Spots are dropped with no listener open, before a station callsign is set, at non-positive RF,
  // and when not CQ while only CQ spots are wanted. None of these reach the history.
  if (!server || station.callsign.empty() || rfHz <= 0 || (settings.cqOnly && !cq)) return;
  const auto now = clock.steadyNow();
  // A repeat is neither stored nor sent.
  if (spots.repeats(call, rfHz, cq, now)) return;
  const UtcTime utc = clock.utcNow();
  const std::string comment = spotComment(snrDb, wpm, cq, de);
  // Stored with the steady time, which is what the repeat window compares against.
  spots.add(Spot{call, shDxLine(call, rfHz, comment, utc), rfHz, now, cq});
  const std::string live = liveSpotLine(station.callsign, call, rfHz, comment, utc);
  for (Client& client : clients) {
    const TelnetSession& session = client.session;
    // Only logged-in, non-closing sessions whose dxSpots flag is set receive the live line.
    if (session.loginState == TelnetSession::loggedIn && !session.closing && session.dxSpots) {
      client.session.queue(live);
    }
  }
}

void DovuzirNetwork::announceSelection(const std::string& call, RadioHz rfHz) {
  if (!server || rfHz <= 0 || !plausibleCall(call)) return;
  const std::string text = selectionLine(call, rfHz, clock.utcNow());
  for (Client& client : clients) {
    if (client.session.loginState == TelnetSession::loggedIn && !client.session.closing) {
      client.session.queue(text);
    }
  }
}

void DovuzirNetwork::spectrum(const ScopeRow& bins, ReceiverBand band, RadioHz dialHz,
                              int direction) {
  const auto now = clock.steadyNow();
  // A dial of 0 means unknown. The slot is taken before the datagram is built, so a row that
  // yields no datagram still uses up the interval.
  if (!spectrumSocket || dialHz == 0 || now < nextSpectrum) return;
  nextSpectrum = now + spectrumInterval;
  const auto text = spectrumDatagram(bins, band, dialHz, direction, settings.spectrumName);
  if (!text) return;
  // The send result is not checked, so a datagram that cannot be sent is simply skipped.
  spectrumSocket->SendTo(spectrumAddress, text->data(), static_cast<wxUint32>(text->size()));
}

}  // namespace kestrune
