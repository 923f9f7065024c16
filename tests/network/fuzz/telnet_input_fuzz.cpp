// Feeds arbitrary bytes to one telnet session as the server's poll would, under every login and
// command setting, and checks the limits the session promises: its queue and its line never grow
// past their caps and its states stay in range.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/network_clock.h"
#include "network/spot_history.h"
#include "network/telnet_session.h"
#include "settings/app_settings.h"

namespace kestrune {
namespace {

using namespace std::chrono;

// Option bits taken from the first input byte.
constexpr std::uint8_t passwordBit = 1;
constexpr std::uint8_t commandsBit = 2;
constexpr std::uint8_t restrictBit = 4;
constexpr std::uint8_t readerBit = 8;  // the peer reads, so the queue drains now and then
constexpr std::size_t drainAbove = 8192;

void check(bool condition) {
  if (!condition) std::abort();
}

SpotHistory fullHistory() {
  SpotHistory history;
  for (std::size_t i = 0; i < SpotHistory::capacity; ++i) {
    const std::string call = "K" + std::to_string(i) + "ABC";
    history.add({call, std::string(60, 'x') + "\r\n", 7000000, steady_clock::time_point{}, false});
  }
  return history;
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  NetworkSettings settings;
  settings.telnet = true;
  settings.requirePassword = (options & passwordBit) != 0;
  settings.password = "pw";
  settings.commands = (options & commandsBit) != 0;
  settings.restrictUser = (options & restrictBit) != 0;
  settings.commandUser = "K1ABC";
  static const SpotHistory history = fullHistory();
  // Replies as long as the command itself, so commands can push the queue to its limit.
  const CommandHandler handler = [](const std::string& line) { return line + line; };
  const NetworkClock clock{[] { return steady_clock::time_point{}; },
                           [] { return system_clock::time_point{}; }};
  const TelnetSession::Context context{settings, history, handler, clock};

  TelnetSession session{steady_clock::time_point{}};
  for (std::size_t i = 1; i < size && !session.failed && !session.closing; ++i) {
    session.input(data[i], context);
    check(session.output.size() <= TelnetSession::maxOutput);
    check(session.inputLine.size() <= TelnetSession::maxLine);
    check(session.loginState >= TelnetSession::awaitingCallsign &&
          session.loginState <= TelnetSession::loggedIn);
    check(session.telnetState >= TelnetSession::data &&
          session.telnetState <= TelnetSession::iacInSubnegotiation);
    if ((options & readerBit) != 0 && session.output.size() > drainAbove) session.output.clear();
  }
  return 0;
}
