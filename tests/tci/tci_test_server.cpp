/*
 * Runs a WebSocket server on its own thread for tests, bound to a free local port. Each public
 * method that touches connection state posts its work to that thread through runOnServer and
 * blocks until it has run, so replies, actions, the socket and the outgoing queue are used on the
 * server thread alone. Values that tests read back (commands received, pongs, close code, open,
 * ended, unsent count) are kept under the mutex. Text messages read are recorded and may trigger
 * queued replies or actions; outgoing messages are written one at a time in queue order.
 */
#include "tci_test_server.h"

#include <future>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

namespace kestrune {

namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

TciTestServer::TciTestServer() : TciTestServer(Options{}) {}

// Binding to port 0 lets the system pick a free port, read back before the thread starts; the work
// guard keeps run() from returning while there is no work yet.
TciTestServer::TciTestServer(Options serverOptions)
    : options(std::move(serverOptions)),
      keepRunning(boost::asio::make_work_guard(events)),
      acceptor(events) {
  const tcp::endpoint endpoint(boost::asio::ip::make_address(options.address), 0);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen();
  port_ = acceptor.local_endpoint().port();
  accept();
  // The first accept is already queued when the thread starts, so no connection can arrive
  // unheard.
  thread = std::thread([this] { events.run(); });
}

// Stopping abandons any pending reads and writes; join waits until the thread has left run().
TciTestServer::~TciTestServer() {
  events.stop();
  thread.join();
}

// Capturing by reference is sound because the caller blocks until the work is done; calling this
// from the server thread would never return, since the posted work could not run.
void TciTestServer::runOnServer(std::function<void()> work) {
  std::promise<void> done;
  boost::asio::post(events, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void TciTestServer::accept() {
  acceptor.async_accept([this](const boost::system::error_code& failure, tcp::socket peer) {
    if (failure) return;
    // Silent peers are kept open but never answered, and accept is re-armed for further
    // connections.
    if (!options.webSocket) {
      silentSockets.push_back(std::move(peer));
      accept();
      return;
    }
    boost::system::error_code ignored;
    peer.set_option(tcp::no_delay(true), ignored);
    // No further accept is started after a WebSocket peer, so only this one is served.
    socket.emplace(std::move(peer));
    // A close frame is recorded as soon as it is read, whether or not the answer reaches the
    // client.
    socket->control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
      const std::lock_guard lock(mutex);
      if (kind == websocket::frame_type::pong) ++pongCount;
      if (kind == websocket::frame_type::close) clientCloseCode = socket->reason().code;
    });
    socket->async_accept([this](const boost::system::error_code& result) {
      if (result) return;
      {
        const std::lock_guard lock(mutex);
        open = true;
      }
      // The ready greeting is queued before the first read starts.
      if (options.greetWithReady) queue({true, {'R', 'E', 'A', 'D', 'Y', ';'}});
      readLoop();
    });
  });
}

void TciTestServer::readLoop() {
  // `reading` tells resumeReading whether a read is still outstanding.
  reading = true;
  socket->async_read(readBuffer, [this](const boost::system::error_code& failure, std::size_t) {
    reading = false;
    // Any read failure ends the loop for good; `ended` keeps resumeReading from restarting it.
    if (failure) {
      const std::lock_guard lock(mutex);
      ended = true;
      return;
    }
    if (socket->got_text()) {
      const auto data = readBuffer.data();
      std::string text(static_cast<const char*>(data.data()), data.size());
      {
        const std::lock_guard lock(mutex);
        texts.push_back(text);
      }
      // Replies and actions are keyed by the exact command text, including its semicolon.
      if (const auto reply = replies.find(text); reply != replies.end()) {
        for (const std::string& message : reply->second) {
          queue({true, std::vector<std::uint8_t>(message.begin(), message.end())});
        }
      }
      if (const auto action = actions.find(text); action != actions.end()) action->second();
    }
    readBuffer.consume(readBuffer.size());
    // While stopped no read is posted, so incoming frames wait in the socket.
    if (!readingStopped) readLoop();
  });
}

void TciTestServer::queue(Outgoing message) {
  {
    const std::lock_guard lock(mutex);
    // The count is under the mutex so unsent() can read it from the test thread.
    ++queued;
  }
  outgoing.push_back(std::move(message));
  if (!writing) writeNext();
}

void TciTestServer::writeNext() {
  if (outgoing.empty() || !socket) return;
  writing = true;
  socket->text(outgoing.front().text);
  // Only one write is kept outstanding; the completion ignores errors and pops the message anyway,
  // so the queue still drains.
  socket->async_write(boost::asio::buffer(outgoing.front().bytes),
                      [this](const boost::system::error_code&, std::size_t) {
                        writing = false;
                        outgoing.pop_front();
                        {
                          const std::lock_guard lock(mutex);
                          --queued;
                        }
                        writeNext();
                      });
}

void TciTestServer::replyTo(const std::string& command, std::vector<std::string> messages) {
  // A later call for the same command replaces the earlier replies.
  runOnServer([&] { replies[command] = std::move(messages); });
}

void TciTestServer::onCommand(const std::string& command, std::function<void()> action) {
  runOnServer([&] { actions[command] = std::move(action); });
}

void TciTestServer::sendText(std::string message) {
  runOnServer([&] { queue({true, std::vector<std::uint8_t>(message.begin(), message.end())}); });
}

void TciTestServer::sendBinary(std::vector<std::uint8_t> message) {
  runOnServer([&] { queue({false, std::move(message)}); });
}

void TciTestServer::closeWebSocket() {
  runOnServer([&] {
    socket->async_close(websocket::close_code::normal, [](const boost::system::error_code&) {});
  });
}

void TciTestServer::dropConnection() {
  runOnServer([&] {
    boost::system::error_code ignored;
    // Closes the TCP socket beneath the WebSocket, so no close frame is sent.
    socket->next_layer().close(ignored);
  });
}

void TciTestServer::stopReading() {
  runOnServer([&] { readingStopped = true; });
}

void TciTestServer::resumeReading() {
  runOnServer([&] {
    readingStopped = false;
    if (!reading && socket && !ended) readLoop();
  });
}

void TciTestServer::ping() {
  runOnServer([&] { socket->async_ping({}, [](const boost::system::error_code&) {}); });
}

std::size_t TciTestServer::pongs() const {
  const std::lock_guard lock(mutex);
  return pongCount;
}

bool TciTestServer::connected() const {
  const std::lock_guard lock(mutex);
  return open;
}

std::vector<std::string> TciTestServer::received() const {
  const std::lock_guard lock(mutex);
  return texts;
}

std::optional<std::uint16_t> TciTestServer::closeCode() const {
  const std::lock_guard lock(mutex);
  return clientCloseCode;
}

bool TciTestServer::readEnded() const {
  const std::lock_guard lock(mutex);
  return ended;
}

std::size_t TciTestServer::unsent() const {
  const std::lock_guard lock(mutex);
  return queued;
}

// The socket is bound but never listens, so connections to its port are refused.
RefusingPort::RefusingPort() : bound(events) {
  const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  bound.open(endpoint.protocol());
  bound.bind(endpoint);
  port_ = bound.local_endpoint().port();
}

}  // namespace kestrune
