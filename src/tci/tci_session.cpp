/*
 * Runs one TCI WebSocket connection on the session's own io_context, driven only by service and
 * the destructor, so handlers run on the caller's thread. connect validates the endpoint and
 * starts a host lookup on a detached thread. The lookup's result is posted back and chains
 * connect, handshake and a read loop. Text messages update the receiver state, whose first READY
 * queues the start commands; binary frames are buffered once started. Commands are written one at
 * a time from a queue, and the first failure is stored and rethrown by service.
 */
#include "tci/tci_session.h"

#include "app_info/catalogue_key.h"

#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket.hpp>

#include "text/shown_error.h"
#include "tci/tci_stream_frame.h"
#include "tci/tci_text_protocol.h"

namespace kestrune {

namespace websocket = boost::beast::websocket;
namespace asio_error = boost::asio::error;

// The lookup thread may outlive the session: it posts its result only while the session has
// not begun to close, under this lock.
struct TciSession::LookupMailbox {
  std::mutex mutex;
  // Set by the destructor; once it is true the lookup thread posts nothing, so no handler is
  // queued for a destroyed session.
  bool abandoned = false;
};

namespace {

using namespace std::chrono_literals;

constexpr auto readyTimeout = 4s;
constexpr auto handshakeTimeout = 4s;
// A ping goes out after half of this without incoming data; the connection fails after all of it.
constexpr auto idleTimeout = 30s;
constexpr auto closeDrain = 150ms;
// Caps the handlers one service call runs, so a busy stream cannot hold the caller; the remaining
// handlers wait for the next call.
constexpr int handlersPerService = 128;
// Bytes that cannot be in a host name; NUL too, since the lookup would stop reading at it.
constexpr std::string_view forbiddenHostBytes{"\t\n\r #/?\0", 8};

const char* const invalidEndpoint = N_("Enter a TCI host name or IP address and port.");
const char* const queueFull = N_("The TCI command queue is full.");
const char* const unsupportedRate = N_("The TCI server sent an unsupported sample rate.");
const char* const rateChanged =
    N_("The TCI server changed its sample rate. Restart the receiver to use the new rate.");
const char* const hostHint =
    N_("The host name could not be resolved. Check the TCI host name or IP address.");
const char* const refusedHint =
    N_("The connection was refused. Check that the TCI server is enabled and the port is correct.");
const char* const timedOutHint =
    N_("The connection timed out. Check that the TCI server is running and reachable.");

// TRANSLATORS: in the five failures below %1$s is the TCI server's host and port, %2$s the
// system's error number.
const char* const resolveStep = N_("TCI could not resolve host at %1$s (error %2$s).");
const char* const connectStep = N_("TCI could not connect at %1$s (error %2$s).");
const char* const handshakeStep = N_("TCI could not open WebSocket at %1$s (error %2$s).");
const char* const readStep = N_("TCI could not read from server at %1$s (error %2$s).");
const char* const writeStep = N_("TCI could not send command at %1$s (error %2$s).");

// Blocking resolve on a context of its own, used when no lookup hook is given; it runs on the
// lookup thread.
boost::asio::ip::tcp::resolver::results_type lookUpHost(const std::string& host,
                                                        const std::string& service,
                                                        boost::system::error_code& failure) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::resolver resolver(context);
  return resolver.resolve(host, service, failure);
}

// Common failures get a plain-language hint; the others get only the step message.
const char* hintFor(const boost::system::error_code& failure) {
  if (failure == asio_error::host_not_found || failure == asio_error::host_not_found_try_again) {
    return hostHint;
  }
  if (failure == asio_error::connection_refused) return refusedHint;
  if (failure == asio_error::timed_out || failure == boost::beast::error::timeout) {
    return timedOutHint;
  }
  return nullptr;
}

}  // namespace

TciSession::TciSession(TciSessionSetup setup, TciSessionHooks sessionHooks)
    : hooks(std::move(sessionHooks)), state(std::move(setup)), socket(events) {
  // Missing hooks fall back to the steady clock and the blocking resolver; a caller may supply
  // either.
  if (!hooks.clock) hooks.clock = std::chrono::steady_clock::now;
  if (!hooks.lookup) hooks.lookup = lookUpHost;
}

void TciSession::connect(const TciEndpoint& endpoint) {
  // An empty host, port 0 or a host with a forbidden byte throws before any lookup starts.
  if (endpoint.host.empty() || endpoint.port == 0 ||
      endpoint.host.find_first_of(forbiddenHostBytes) != std::string::npos) {
    throw std::runtime_error(invalidEndpoint);
  }
  std::string host = endpoint.host;
  // A bracketed IPv6 literal loses its brackets for the lookup, so "[::1]" becomes "::1"; "[]"
  // alone is kept, since its size must exceed 2.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = std::to_string(endpoint.port);
  // Any host containing a colon is bracketed again for messages and the handshake's host, so "::1"
  // with port 50001 gives "[::1]:50001".
  endpointText = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  // The ready deadline counts from here, so it covers the lookup, the connect, the handshake and
  // the first data.
  readyDeadline = hooks.clock() + readyTimeout;

  // The true enables keep-alive pings, so an idle but live server is not dropped.
  socket.set_option(websocket::stream_base::timeout{handshakeTimeout, idleTimeout, true});
  socket.read_message_max(tciLargestMessageBytes);
  socket.text(true);
  startLookup(host, port);
}

void TciSession::startLookup(const std::string& host, const std::string& port) {
  // A fresh mailbox for each lookup; the thread holds its own shared_ptr, so the mailbox outlives
  // the session when the thread finishes later.
  lookupMailbox = std::make_shared<LookupMailbox>();
  std::thread([mailbox = lookupMailbox, lookup = hooks.lookup, executor = events.get_executor(),
               host, port, this] {
    boost::system::error_code failure;
    Endpoints endpoints = lookup(host, port, failure);
    // Taken under the same lock as the destructor, so the result is either posted before abandoned
    // is set or not posted at all.
    const std::lock_guard lock(mailbox->mutex);
    if (mailbox->abandoned) return;
    boost::asio::post(executor, [this, failure, endpoints = std::move(endpoints)] {
      onResolved(failure, endpoints);
    });
  }).detach();
}

void TciSession::onResolved(const boost::system::error_code& failure, const Endpoints& endpoints) {
  // check records the failure and returns false; no further step starts, so the chain ends here.
  if (!check(failure, resolveStep)) return;
  boost::asio::async_connect(
      socket.next_layer(), endpoints,
      [this](const boost::system::error_code& result, const boost::asio::ip::tcp::endpoint&) {
        onConnected(result);
      });
}

void TciSession::onConnected(const boost::system::error_code& failure) {
  if (!check(failure, connectStep)) return;
  // Commands are small and often follow each other; waiting to coalesce them only delays them.
  boost::system::error_code ignored;
  // A failure to set no_delay is ignored; the connection still works without it.
  socket.next_layer().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  socket.async_handshake(endpointText, "/",
                         [this](const boost::system::error_code& result) { onHandshake(result); });
}

void TciSession::onHandshake(const boost::system::error_code& failure) {
  if (!check(failure, handshakeStep)) return;
  receive();
}

// Only the first failure is recorded, and none while closing, so the shown error names the step
// that failed first, followed by its hint.
bool TciSession::check(const boost::system::error_code& failure, const char* step) {
  if (!failure) return true;
  if (closing || !error.empty()) return false;
  error.push_back({step, {VerbatimText{endpointText}, std::int64_t{failure.value()}}});
  if (const char* hint = hintFor(failure)) error.push_back({hint, {}});
  return false;
}

void TciSession::receive() {
  // Only one read is in flight at a time; each completion re-arms it through onReceived.
  socket.async_read(readBuffer, [this](const boost::system::error_code& failure, std::size_t) {
    onReceived(failure);
  });
}

void TciSession::onReceived(const boost::system::error_code& failure) {
  if (!check(failure, readStep)) return;
  if (closing) return;
  // Binary frames are ignored until the start commands have been queued.
  if (socket.got_text()) {
    readText(
        std::string_view(static_cast<const char*>(readBuffer.data().data()), readBuffer.size()));
  } else if (started) {
    readFrame();
  }
  // Emptied after each message, since async_read appends to the buffer.
  readBuffer.consume(readBuffer.size());
  // Reading stops after a failure or once closing has begun.
  if (!error.empty() || closing) return;
  receive();
}

void TciSession::readText(std::string_view message) {
  for (const TciCommand& command : parseTciMessage(message)) {
    // One message may hold several commands, and any of them can be the first READY.
    if (state.readCommand(command) == TciCommandEffect::FirstReady) startStream();
  }
}

void TciSession::readFrame() {
  const auto data = readBuffer.data();
  const std::span<const std::uint8_t> message(static_cast<const std::uint8_t*>(data.data()),
                                              data.size());
  // Unsupported or changed rates store a failure that service throws; the read loop then stops.
  switch (state.readSamples(message)) {
    case TciFrameOutcome::UnsupportedRate:
      error.push_back({unsupportedRate, {}});
      break;
    case TciFrameOutcome::RateChanged:
      error.push_back({rateChanged, {}});
      break;
    case TciFrameOutcome::Accepted:
    case TciFrameOutcome::Dropped:
      break;
  }
}

void TciSession::startStream() {
  const TciSessionSetup& setup = state.setup();
  if (setup.spotOnly()) {
    // Spots given before READY leave now.
    if (!outgoing.empty() && !writing) writeNext();
    return;
  }
  // Start commands go through send and can throw when the queue is full; started is set only after
  // all of them are queued.
  for (std::string& command : tciStartCommands(setup)) send(std::move(command));
  started = true;
}

void TciSession::send(std::string command) {
  // Only commands throw here; sendSpot uses its own limit and drops the spot instead of throwing.
  if (outgoing.size() >= queueLimit) throw std::runtime_error(queueFull);
  outgoing.push_back(std::move(command));
  if (!writing) writeNext();
}

void TciSession::sendSpot(const std::string& call, RadioHz rfHz, int snrDb, int wpm, bool cq,
                          bool de) {
  // Spots are dropped silently once closing, after a failure, or when the queue already holds more
  // than spotQueueLimit commands.
  if (closing || !error.empty() || outgoing.size() > spotQueueLimit) return;
  // A spot-only session keeps its spots until READY; a stream session takes none before then.
  if (!state.setup().spotOnly() && !state.ready()) return;
  auto command = tciSpotCommand({call, rfHz, snrDb, wpm, cq, de});
  if (!command) return;
  outgoing.push_back(std::move(*command));
  // A spot-only session before READY only queues the spot; startStream writes the queue later.
  if (state.ready() && !writing) writeNext();
}

void TciSession::writeNext() {
  // writing stays true until onWritten, so only one async_write is ever outstanding; the front
  // command stays queued because its buffer must live until then.
  writing = true;
  socket.async_write(
      boost::asio::buffer(outgoing.front()),
      [this](const boost::system::error_code& failure, std::size_t) { onWritten(failure); });
}

void TciSession::onWritten(const boost::system::error_code& failure) {
  // Cleared first so a failed write leaves no write marked running; the command is popped only
  // after a successful write.
  writing = false;
  if (!check(failure, writeStep)) return;
  outgoing.pop_front();
  if (!outgoing.empty()) {
    writeNext();
  } else if (closing) {
    startClose();
  }
}

void TciSession::startClose() {
  // The result is ignored; the destructor's drain waits for the close for at most closeDrain.
  socket.async_close(websocket::close_code::normal, [](const boost::system::error_code&) {});
}

std::uint64_t TciSession::read(std::int16_t* destination, std::uint64_t frames) {
  return state.read(destination, frames);
}

void TciSession::service() {
  // restart lets poll_one run again after the context has run out of work.
  events.restart();
  for (int i = 0; i < handlersPerService; ++i) {
    // Stops early when no handler is ready, so service never blocks.
    if (events.poll_one() == 0) break;
  }
  // error is never cleared, so a stored failure throws on every later call.
  if (!error.empty()) throw ShownError(error);
  // Once the state is ready, the deadline no longer matters.
  if (state.ready() || hooks.clock() < readyDeadline) return;
  throw ShownError(readyTimeoutKey(), {VerbatimText{endpointText}});
}

const char* TciSession::readyTimeoutKey() const {
  // TRANSLATORS: %1$s is the TCI server's host and port.
  if (state.setup().spotOnly())
    return N_("The TCI spot server at %1$s did not send a ready message.");
  return N_(
      "TCI timed out waiting for receiver data from %1$s. Check that the radio and selected "
      "receiver are active in ExpertSDR.");
}

TciSession::~TciSession() {
  // Abandoned first, so a lookup thread that finishes later posts nothing into a session being
  // destroyed.
  if (lookupMailbox) {
    const std::lock_guard lock(lookupMailbox->mutex);
    lookupMailbox->abandoned = true;
  }
  // With no open socket, or after a failure, there is nothing to close gracefully.
  if (!socket.is_open() || !error.empty()) return;
  try {
    closing = true;
    // Only the command already on the wire is finished; the rest would only delay the close.
    const std::size_t inFlight = writing ? 1 : 0;
    while (outgoing.size() > inFlight) outgoing.pop_back();
    // A started stream queues its stop command, and onWritten closes after the last write;
    // otherwise the close starts now, or onWritten starts it if a write is running.
    if (started) {
      send(tciStopCommand(state.setup()));
    } else if (!writing) {
      startClose();
    }
    events.restart();
    // The drain uses the real steady clock, not the clock hook, and ends when the context runs out
    // of work or the 150 ms pass.
    const auto deadline = std::chrono::steady_clock::now() + closeDrain;
    while (events.run_one_until(deadline) != 0) {
    }
  } catch (...) {
    // Destruction must not throw; what was not sent is abandoned with the connection.
  }
}

}  // namespace kestrune
