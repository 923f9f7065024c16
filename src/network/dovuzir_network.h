// The program's DX-cluster port and N1MM spectrum sender: a small telnet server that loggers log
// into to receive "DX de" spot lines, list recent spots and send DOVUZIR/ commands, plus the
// UDP datagram that shows the band scope in N1MM Logger+. Every socket is non-blocking with
// event notification off; all work happens in calls made on the GUI thread, chiefly `poll` on
// every tick of the main loop. Connection failures are never reported: a misbehaving client is
// dropped silently and a datagram that cannot be sent is skipped.
#pragma once

#include <wx/socket.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_info/radio_frequency_limits.h"
#include "network/network_clock.h"
#include "network/spectrum_datagram.h"
#include "network/spot_history.h"
#include "network/telnet_session.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"

namespace kestrune {

class DovuzirNetwork {
 public:
  using Spot = SpotHistory::Spot;

  static constexpr std::size_t maxClients = 16;

  DovuzirNetwork() = default;
  explicit DovuzirNetwork(NetworkClock clock);
  ~DovuzirNetwork();
  DovuzirNetwork(const DovuzirNetwork&) = delete;
  DovuzirNetwork& operator=(const DovuzirNetwork&) = delete;

  // Validates both records, keeps or reopens the telnet listener and the datagram socket, drops
  // clients and clears the SH/DX history where the changes require it, and adopts the records.
  // Throws std::runtime_error with a user message; after a throw nothing has changed.
  void configure(NetworkSettings settings, OperatorSettings station);

  // Accepts at most one new connection, reads, answers and writes every client without waiting,
  // and removes dead ones. `command` runs each permitted DOVUZIR/ line of a logged-in client; it
  // may publish spots but must not reconfigure this object.
  void poll(const CommandHandler& command);

  // Clients that are logged in and neither closing nor failed.
  std::size_t users() const;

  // Whether the telnet listener is open.
  bool listening() const { return server != nullptr; }

  // Publishes a decoded call (RF in Hz, SNR in whole dB, speed in WPM, heard after CQ or DE) to
  // the clients that take DX spots and keeps it for SH/DX, unless it repeats a recent spot.
  void spot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de);

  // Tells every logged-in client which signal (call, RF in Hz) the operator selected.
  void announceSelection(const std::string& call, RadioHz rfHz);

  // Sends the band-scope row as an N1MM spectrum datagram, at most one per 333 ms. `band` gives
  // the baseband edges of the row's first and last points; `dialHz` is the RF at baseband 0
  // (0 when unknown); `direction` > 0 when RF = dial + offset, otherwise RF = dial - offset.
  void spectrum(const ScopeRow& bins, ReceiverBand band, RadioHz dialHz, int direction);

 private:
  struct Client {
    std::unique_ptr<wxSocketBase> socket;
    TelnetSession session;
  };

  // Opens the listener `next` asks for. When only this object's own listener holds the port, that
  // one is closed first and its address left in `released`, so a failed change can reopen it.
  std::unique_ptr<wxSocketServer> listenerFor(const NetworkSettings& next,
                                              std::optional<wxIPV4address>& released);
  void acceptConnection();
  void service(Client& client, SteadyTime now, const TelnetSession::Context& context);

  NetworkSettings settings;
  OperatorSettings station;
  std::unique_ptr<wxSocketServer> server;
  std::unique_ptr<wxDatagramSocket> spectrumSocket;
  wxIPV4address spectrumAddress;
  std::vector<Client> clients;
  SpotHistory spots;
  SteadyTime nextSpectrum;
  NetworkClock clock;
};

}  // namespace kestrune
