/*
 * Test peers and helpers for the main window: a loopback port that takes connections but never
 * replies, settings edits applied through the window, a telnet client that logs in and asks one
 * line at a time, and parsers and describers for spots and decoded calls. The telnet client marks
 * the end of each reply by following every line with an are-you-there probe and waiting for the
 * server's fixed answer to it. It then cuts the reply at the prompt, which begins with the
 * callsign. Spot parsing leaves any unfinished last line in the caller's buffer for the next read.
 */
#include "window_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "network/cluster_text.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;

// The server's answer to an are-you-there probe.
const std::string here = "[Kestrune is here]\r\n";

}  // namespace

SilentRadio::SilentRadio() : listener(::socket(AF_INET, SOCK_STREAM, 0)) {
  // Zero-initialised, so the port is 0 and bind lets the kernel pick a free loopback port, which
  // getsockname then reads back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Nothing ever accepts or writes, so connecting clients wait in the backlog and never get a
  // byte.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("Could not open the silent radio's port.");
  }
  port_ = ntohs(address.sin_port);
}

SilentRadio::~SilentRadio() { ::close(listener); }

// Only the copy is edited, so the window sees the change only through apply.
void WindowTest::applyEdited(const std::function<void(AppSettings&)>& edit) {
  AppSettings next = window->settings;
  edit(next);
  window->apply(next);
}

bool WindowTest::awaitCatResult() {
  // The wait ends once catRequest is no longer valid; the result says whether that happened before
  // pumpUntil stopped.
  return pumpUntil([&] { return !window->catRequest.valid(); });
}

TelnetLogger::TelnetLogger(int port, const OperatorSettings& station, std::string call)
    : call(std::move(call)), client(port) {
  const std::string greeting = greetingText(station);
  // The wait checks only the length: once as many bytes as the greeting have arrived, they are
  // dropped unread.
  if (!pumpUntil([&] {
        client.collect(0ms);
        return client.received.size() >= greeting.size();
      })) {
    ADD_FAILURE() << "no greeting on the telnet port";
  }
  client.received.clear();
  // The callsign is the login, and the empty ask after it takes everything up to the first prompt,
  // so later asks start clean.
  client.send(this->call + "\r\n");
  ask("");
}

std::string TelnetLogger::ask(const std::string& line) {
  // An are-you-there probe after the line: its answer follows the line's reply and prompt.
  client.send(line + "\r\n\xff\xf6");
  // A reply that never came must not pass for an empty one.
  if (!pumpUntil([&] {
        client.collect(0ms);
        // A closed connection also ends the wait, so it does not run to the timeout.
        return client.received.ends_with(here) || client.peerClosed;
      })) {
    ADD_FAILURE() << "no answer to \"" << line << "\"";
  }
  std::string reply = client.received;
  client.received.clear();
  // The prompt begins with the caller's callsign.
  const std::size_t prompt = reply.find(call);
  reply.erase(prompt == std::string::npos ? reply.size() : prompt);
  if (reply.ends_with("\r\n")) reply.erase(reply.size() - 2);
  return reply;
}

std::string TelnetLogger::unasked() {
  client.collect(0ms);
  return std::exchange(client.received, std::string());
}

void readTelnetSpots(std::string& text, std::vector<Spot>& spots) {
  // "DX de N0CALL-#:  7025.1  DL1KNW        12 dB  25 WPM ..."; the frequency is in kHz.
  static const std::regex line(R"(DX de [^:]*:\s*([0-9]+\.[0-9]+)\s+(\S+)\s+(-?[0-9]+) dB)");
  // Without a line end there is no complete line yet, and text is kept whole.
  const std::size_t lineEnd = text.rfind("\r\n");
  if (lineEnd == std::string::npos) return;
  const auto complete = text.cbegin() + static_cast<std::ptrdiff_t>(lineEnd);
  for (auto it = std::sregex_iterator(text.cbegin(), complete, line); it != std::sregex_iterator();
       ++it) {
    // "7025.1" kHz becomes 7025100 Hz, rounded so floating error cannot drop a hertz.
    spots.push_back({(*it)[2].str(), std::llround(std::stod((*it)[1].str()) * 1000.0),
                     std::stoi((*it)[3].str())});
  }
  // Removes everything through the last line end, so only the partial line stays.
  text.erase(0, lineEnd + 2);
}

std::string describe(const std::vector<Spot>& spots) {
  std::ostringstream text;
  for (const Spot& s : spots) {
    text << s.call << " at " << s.hz << " Hz";
    if (s.snrDb) text << ", " << *s.snrDb << " dB";
    text << "; ";
  }
  return text.str();
}

void noteHeardCalls(const std::vector<Channel>& channels, std::map<std::string, int>& heard) {
  for (const Channel& channel : channels) {
    for (const DecodedCall& call : channel.decodedCalls) {
      const std::string text(call.call.begin(), call.call.end());
      // The first lookup inserts 0, so counts of 2 on one channel and then 1 on a later one keep
      // 2.
      heard[text] = std::max(heard[text], call.count);
    }
  }
}

std::string describe(const std::map<std::string, int>& heard) {
  std::ostringstream text;
  for (const auto& [call, count] : heard) text << call << " " << count << " times; ";
  return text.str();
}

void applyOnFreeTelnetPort(MainWindow& window, AppSettings settings) {
  constexpr int portAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    settings.network.port = network_test::freePort();
    try {
      window.apply(settings);
      return;
    } catch (const std::runtime_error& error) {
      // Only a failure to open the listener is retried, and the fifth such failure is rethrown.
      // Each attempt changes only the port in this local copy of settings.
      if (!network_test::listenerNotOpened(error) || attempt == portAttempts) throw;
    }
  }
}

}  // namespace kestrune::test
