// A scriptable TCI server on loopback for the tests: a WebSocket server on its own thread that
// records what the client sends, answers commands, streams frames, goes silent and closes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace kestrune {

class TciTestServer {
 public:
  struct Options {
    bool webSocket = true;       // false: accepts TCP connections and never answers
    bool greetWithReady = true;  // sends "READY;" as soon as the WebSocket is open
    std::string address = "127.0.0.1";
  };

  TciTestServer();
  explicit TciTestServer(Options options);
  ~TciTestServer();
  TciTestServer(const TciTestServer&) = delete;
  TciTestServer& operator=(const TciTestServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Each time the client sends exactly `command`, the replies are sent in order.
  void replyTo(const std::string& command, std::vector<std::string> replies);
  // Each time the client sends exactly `command`, `action` runs on the server thread.
  void onCommand(const std::string& command, std::function<void()> action);

  // Queued behind earlier messages; they leave in order.
  void sendText(std::string message);
  void sendBinary(std::vector<std::uint8_t> message);
  // Closing handshake with status 1000.
  void closeWebSocket();
  // Closes the TCP connection without a closing handshake.
  void dropConnection();
  // Reading stops after the message being read: later commands and the client's close frame
  // stay unanswered until resumeReading.
  void stopReading();
  void resumeReading();
  // A ping; a client that is reading answers it with a pong.
  void ping();

  bool connected() const;                          // the WebSocket handshake completed
  std::vector<std::string> received() const;       // the client's text messages, in order
  std::optional<std::uint16_t> closeCode() const;  // status of the client's close frame
  bool readEnded() const;                          // the connection ended for the reader
  std::size_t pongs() const;                       // pongs received from the client
  // Messages queued by the script and not yet written.
  std::size_t unsent() const;

 private:
  using Socket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  struct Outgoing {
    bool text;
    std::vector<std::uint8_t> bytes;
  };

  void runOnServer(std::function<void()> work);
  void accept();
  void readLoop();
  void queue(Outgoing message);
  void writeNext();

  Options options;
  boost::asio::io_context events;
  // The thread keeps running while the script is idle.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning;
  boost::asio::ip::tcp::acceptor acceptor;
  std::uint16_t port_ = 0;
  std::optional<Socket> socket;
  std::vector<boost::asio::ip::tcp::socket> silentSockets;
  boost::beast::flat_buffer readBuffer;
  std::deque<Outgoing> outgoing;
  std::map<std::string, std::vector<std::string>> replies;
  std::map<std::string, std::function<void()>> actions;
  bool writing = false;
  bool reading = false;
  bool readingStopped = false;

  mutable std::mutex mutex;  // guards what the test thread reads
  std::vector<std::string> texts;
  std::optional<std::uint16_t> clientCloseCode;
  bool open = false;
  bool ended = false;
  std::size_t queued = 0;
  std::size_t pongCount = 0;

  std::thread thread;
};

// A loopback port with a bound socket that does not listen: connecting to it is refused.
class RefusingPort {
 public:
  RefusingPort();
  std::uint16_t port() const { return port_; }

 private:
  boost::asio::io_context events;
  boost::asio::ip::tcp::acceptor bound;
  std::uint16_t port_ = 0;
};

}  // namespace kestrune
