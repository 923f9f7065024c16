// One client connection to a TCI server: WebSocket over TCP, text commands both ways and stream
// frames from the server. The session's event loop runs only inside `service` and, for at most
// 150 ms, inside the destructor, both on the owner's thread. The host-name lookup runs on a
// detached thread, so that destruction never waits for it; its result is posted to the event
// loop unless the session has begun to close.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"
#include "tci/tci_receiver_state.h"
#include "tci/tci_session_setup.h"
#include "text/catalogue_text.h"

namespace kestrune {

// What a session takes from its surroundings; the defaults are the real clock and the system's
// name lookup. Tests replace them to reach the ready time-out without waiting, or to hold a
// lookup open.
struct TciSessionHooks {
  // Resolves host and decimal port for TCP over any address family; may block for long.
  using Lookup = std::function<boost::asio::ip::tcp::resolver::results_type(
      const std::string& host, const std::string& service, boost::system::error_code& error)>;

  SteadyNow clock;
  Lookup lookup;
};

class TciSession {
 public:
  // Commands `send` queues at most.
  static constexpr std::size_t queueLimit = 32;
  // A spot is queued only while no more than this many commands wait.
  static constexpr std::size_t spotQueueLimit = 23;

  explicit TciSession(TciSessionSetup setup, TciSessionHooks hooks = {});
  ~TciSession();
  TciSession(const TciSession&) = delete;
  TciSession& operator=(const TciSession&) = delete;

  // Checks the endpoint and starts connecting; returns at once. Throws std::runtime_error
  // "Enter a TCI host name or IP address and port." before any network activity.
  void connect(const TciEndpoint& endpoint);

  // Runs at most 128 ready handlers without waiting, then throws std::runtime_error with the
  // stored failure, or with the ready time-out when not ready 4 s after `connect`.
  void service();

  // Queues one command; throws std::runtime_error "The TCI command queue is full." when 32 wait.
  void send(std::string command);

  // Queues a SPOT command when the session, the queue, the call and the frequency allow;
  // otherwise does nothing. Never throws for a rejected spot.
  void sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq, bool de);

  // Moves buffered frames into `destination` (see TciReceiverState::read); never blocks.
  std::uint64_t read(std::int16_t* destination, std::uint64_t frames);

  bool ready() const { return state.ready(); }
  const TciReceiverState& receiverState() const { return state; }
  const std::string& endpoint() const { return endpointText; }

 private:
  using Socket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  using Endpoints = boost::asio::ip::tcp::resolver::results_type;
  struct LookupMailbox;

  void startLookup(const std::string& host, const std::string& port);
  void onResolved(const boost::system::error_code& failure, const Endpoints& endpoints);
  void onConnected(const boost::system::error_code& failure);
  void onHandshake(const boost::system::error_code& failure);
  bool check(const boost::system::error_code& failure, const char* step);
  void receive();
  void onReceived(const boost::system::error_code& failure);
  void readText(std::string_view message);
  void readFrame();
  void startStream();
  void writeNext();
  void onWritten(const boost::system::error_code& failure);
  void startClose();
  // The catalogue key of the ready time-out; its value is the endpoint.
  const char* readyTimeoutKey() const;

  TciSessionHooks hooks;
  TciReceiverState state;  // setup, tuning and buffered samples
  boost::beast::flat_buffer readBuffer;
  std::deque<std::string> outgoing;
  boost::asio::io_context events;
  std::shared_ptr<LookupMailbox> lookupMailbox;
  Socket socket;
  std::string endpointText;
  std::vector<CatalogueText> error;  // the failure's lines once the session failed
  SteadyTime readyDeadline;
  bool started = false;
  bool writing = false;
  bool closing = false;
};

}  // namespace kestrune
