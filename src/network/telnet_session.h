// One telnet client of the cluster port as seen by the protocol: a minimal telnet endpoint, a
// line editor without echo, the login dialogue and the cluster commands. Pure: bytes come in
// through `input`, replies collect in `output`; the socket that carries them lives elsewhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "network/network_clock.h"
#include "network/spot_history.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"

namespace kestrune {

// Runs one DOVUZIR/ command line (trimmed, upper-cased) and returns its reply without a line end;
// an empty reply sends nothing.
using CommandHandler = std::function<std::string(const std::string&)>;

struct TelnetSession {
  static constexpr std::size_t maxLine = 512;
  static constexpr std::size_t maxOutput = 16384;

  enum LoginState : int { awaitingCallsign = 0, awaitingPassword = 1, loggedIn = 2 };
  enum TelnetState : int {
    data = 0,
    afterIac = 1,
    optionExpected = 2,
    subnegotiation = 3,
    iacInSubnegotiation = 4,
  };

  // What a line needs besides the session: the adopted settings, the SH/DX history, the owner's
  // command handler and the clock for the prompt's time.
  struct Context {
    const NetworkSettings& settings;
    const SpotHistory& history;
    const CommandHandler& command;
    const NetworkClock& clock;
  };

  explicit TelnetSession(SteadyTime acceptedAt) : connectedAt(acceptedAt) {}

  // Appends `text` to `output` when the result stays within maxOutput; otherwise appends nothing
  // and marks the session failed.
  void queue(std::string_view text);
  // Queues IAC, verb, option as one append.
  void negotiate(unsigned char verb, unsigned char option);
  // Advances the telnet parser and the line editor by one received byte.
  void input(unsigned char byte, const Context& context);
  // Handles `inputLine` as one complete line.
  void line(const Context& context);

  bool loggedInAndOpen() const { return loginState == loggedIn && !closing && !failed; }

  std::string callsign;   // normalised callsign given at login
  std::string inputLine;  // the line being typed
  std::string output;     // bytes waiting to be sent
  int loginState = awaitingCallsign;
  int telnetState = data;
  unsigned char verb = 0;
  bool closing = false;  // read no more; close once `output` is sent
  bool failed = false;   // drop without sending what is queued
  bool afterCR = false;  // the last line ended with CR
  bool dxSpots = true;   // receives live spot lines
  SteadyTime connectedAt;

 private:
  void callsignLine(const Context& context);
  void passwordLine(const Context& context);
  void commandLine(const Context& context);
};

}  // namespace kestrune
