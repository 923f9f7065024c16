/*
 * Handles one telnet client's byte stream and cluster dialogue. input takes one received byte at a
 * time: a small state machine strips IAC sequences, answers option offers and requests, and
 * collects storable bytes into inputLine until CR or LF. Each finished line goes to line, which
 * dispatches by login state to the callsign, password or command handler. Every reply passes
 * through queue, which caps buffered output and fails the session rather than exceed the cap.
 */
#include "network/telnet_session.h"

#include <algorithm>
#include <array>
#include <locale>
#include <optional>
#include <sstream>

#include "network/cluster_text.h"
#include "settings/callsign_rules.h"

namespace kestrune {
namespace {

// Telnet command bytes (RFC 854) and the echo option (RFC 857).
constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char doOption = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char subnegotiationBegin = 250;
constexpr unsigned char eraseLine = 248;
constexpr unsigned char eraseCharacter = 247;
constexpr unsigned char areYouThere = 246;
constexpr unsigned char subnegotiationEnd = 240;
constexpr unsigned char echoOption = 1;

constexpr unsigned char nul = 0;
constexpr unsigned char endOfTransmission = 4;  // Ctrl-D
constexpr unsigned char backspace = 8;
constexpr unsigned char tab = 9;
constexpr unsigned char lineFeed = 10;
constexpr unsigned char carriageReturn = 13;
constexpr unsigned char firstPrintable = 32;
constexpr unsigned char lastPrintable = 126;
constexpr unsigned char deleteByte = 127;
constexpr unsigned char firstHighByte = 128;
constexpr unsigned char lastHighByte = 254;

constexpr std::string_view farewell = "CU AGN!\r\n";
constexpr std::string_view hereText = "[Kestrune is here]\r\n";
constexpr std::string_view invalidCallsign = "Please enter a valid callsign: ";
constexpr std::string_view passwordRequest = "Please enter your password: ";
constexpr std::string_view incorrectPassword = "Incorrect password.\r\n";
constexpr std::string_view spotsEnabled = "DX spots enabled.\r\n";
constexpr std::string_view spotsDisabled = "DX spots disabled.\r\n";
constexpr std::string_view commandsDisabled = "DOVUZIR commands are disabled for this user.\r\n";
constexpr std::string_view shDxUsage = "Usage: SH/DX [count]\r\n";
constexpr std::string_view helpStart = "Commands: SH/DX [count], BYE";
constexpr std::string_view helpCommands =
    ", DOVUZIR/SETT, DOVUZIR/START, DOVUZIR/STOP, DOVUZIR/QSY, DOVUZIR/LO_FREQ, DOVUZIR/STATUS";
constexpr std::string_view lineEnd = "\r\n";
// A normalized command line beginning with this goes to the command handler.
constexpr std::string_view commandPrefix = "DOVUZIR/";

// Request methods and the version marker by which an HTTP request is recognised.
constexpr std::array<std::string_view, 9> httpMethods{
    "GET ", "POST ", "PUT ", "HEAD ", "DELETE ", "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};
constexpr std::string_view httpVersionMarker = " HTTP/";

bool isHeaderNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A browser can be made to send an HTTP request to a loopback port by any web page; its request
// line or headers must never be taken as a login.
bool looksLikeHttp(std::string_view line) {
  // A line counts as HTTP if it starts with a request method, contains the version marker, or is a
  // header name followed by a colon. Both "GET / HTTP/1.1" and "Host: x" match.
  for (const auto method : httpMethods) {
    if (line.starts_with(method)) return true;
  }
  if (line.find(httpVersionMarker) != std::string_view::npos) return true;
  std::size_t nameLength = 0;
  while (nameLength < line.size() && isHeaderNameByte(line[nameLength])) ++nameLength;
  return nameLength > 0 && nameLength < line.size() && line[nameLength] == ':';
}

// Takes as long for every password of the typed length, wherever the texts differ.
bool samePassword(std::string_view typed, std::string_view password) {
  // A length mismatch sets the difference up front, but the loop still runs over every typed byte.
  // It indexes the password modulo its length so the index stays in range, and an empty password
  // is compared against NUL.
  unsigned difference = typed.size() == password.size() ? 0U : 1U;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char expected = password.empty() ? '\0' : password[i % password.size()];
    difference |= static_cast<unsigned char>(typed[i] ^ expected);
  }
  return difference == 0;
}

// How many history lines SH/DX lists: all that are stored, or the positive count that follows
// the command alone; nothing when what follows is no such count.
std::optional<std::size_t> listingCount(std::istringstream& rest, std::size_t stored) {
  // Example: "SH/DX" lists everything stored, and "SH/DX 5" with 3 stored lists 3. "SH/DX 0" and
  // "SH/DX 5 X" give nullopt.
  rest >> std::ws;
  if (rest.eof()) return stored;
  int requested = 0;
  rest >> requested;
  if (rest.fail() || requested <= 0) return std::nullopt;
  rest >> std::ws;
  if (!rest.eof()) return std::nullopt;
  return std::min(stored, static_cast<std::size_t>(requested));
}

// Keeps tab, printable ASCII and bytes 128..254. Byte 255 never reaches this test because it
// starts an IAC sequence.
bool storableByte(unsigned char byte) {
  return byte == tab || (byte >= firstPrintable && byte <= lastPrintable) ||
         (byte >= firstHighByte && byte <= lastHighByte);
}

}  // namespace

void TelnetSession::queue(std::string_view text) {
  // Exceeding the cap fails the session instead of truncating, so a client that stops reading is
  // dropped.
  if (output.size() + text.size() > maxOutput) {
    failed = true;
    return;
  }
  output.append(text);
}

// Queues the three-byte reply IAC, verb, option.
void TelnetSession::negotiate(unsigned char verb, unsigned char option) {
  const char bytes[] = {static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(option)};
  queue(std::string_view(bytes, sizeof bytes));
}

void TelnetSession::input(unsigned char byte, const Context& context) {
  // Every state other than data consumes its byte and returns; only data bytes fall through to the
  // line editing below.
  switch (telnetState) {
    case data:
      break;
    case afterIac:
      telnetState = data;
      switch (byte) {
        case areYouThere:
          queue(hereText);
          break;
        case eraseCharacter:
          if (!inputLine.empty()) inputLine.pop_back();
          break;
        case eraseLine:
          inputLine.clear();
          break;
        case subnegotiationBegin:
          telnetState = subnegotiation;
          break;
        case will:
        case wont:
        case doOption:
        case dont:
          verb = byte;
          telnetState = optionExpected;
          break;
        default:
          break;
      }
      return;
    case optionExpected:
      // A WILL is always refused with DONT. A DO is refused with WONT, except DO ECHO while a
      // password is awaited, which acknowledges this server's own WILL ECHO. WONT and DONT get no
      // reply.
      if (verb == will) {
        negotiate(dont, byte);
      } else if (verb == doOption && !(byte == echoOption && loginState == awaitingPassword)) {
        negotiate(wont, byte);
      }
      telnetState = data;
      return;
    case subnegotiation:
      // Subnegotiation contents are discarded until IAC SE.
      if (byte == iac) telnetState = iacInSubnegotiation;
      return;
    default:
      telnetState = byte == subnegotiationEnd ? data : subnegotiation;
      return;
  }

  if (byte == iac) {
    telnetState = afterIac;
    return;
  }
  // CR followed by NUL or LF counts as a single line end.
  if (afterCR) {
    afterCR = false;
    if (byte == nul || byte == lineFeed) return;
  }
  if (byte == carriageReturn || byte == lineFeed) {
    afterCR = byte == carriageReturn;
    // Empty lines are ignored before login; afterwards they go to commandLine, which answers with
    // a fresh prompt.
    if (!inputLine.empty() || loginState == loggedIn) line(context);
    inputLine.clear();
  } else if (byte == endOfTransmission) {
    // Ctrl-D closes the session only on an empty line.
    if (inputLine.empty()) {
      queue(farewell);
      closing = true;
    }
  } else if (byte == backspace || byte == deleteByte) {
    if (!inputLine.empty()) inputLine.pop_back();
  } else if (storableByte(byte)) {
    // An over-long line fails the session rather than being truncated.
    if (inputLine.size() < maxLine) {
      inputLine.push_back(static_cast<char>(byte));
    } else {
      failed = true;
    }
  }
}

void TelnetSession::line(const Context& context) {
  switch (loginState) {
    case awaitingCallsign:
      callsignLine(context);
      break;
    case awaitingPassword:
      passwordLine(context);
      break;
    default:
      commandLine(context);
      break;
  }
}

void TelnetSession::callsignLine(const Context& context) {
  callsign = normalizeCall(inputLine);
  // HTTP-looking input fails the session without any reply.
  if (looksLikeHttp(inputLine)) {
    failed = true;
  } else if (!plausibleCall(callsign)) {
    queue(invalidCallsign);
  } else if (context.settings.requirePassword) {
    loginState = awaitingPassword;
    // WILL ECHO asks the client to stop echoing locally so the password is not shown; WONT ECHO
    // after login hands echoing back.
    negotiate(will, echoOption);
    queue(passwordRequest);
  } else {
    loginState = loggedIn;
    queue(promptText(callsign, context.clock.utcNow()));
  }
}

void TelnetSession::passwordLine(const Context& context) {
  if (samePassword(inputLine, context.settings.password)) {
    loginState = loggedIn;
    negotiate(wont, echoOption);
    queue(promptText(callsign, context.clock.utcNow()));
  } else {
    queue(incorrectPassword);
    // A single wrong password ends the connection once the message has been written.
    closing = true;
  }
}

void TelnetSession::commandLine(const Context& context) {
  const NetworkSettings& settings = context.settings;
  // All matching below works on the normalized text, not on the raw input line.
  const std::string command = normalizeCall(inputLine);
  std::istringstream words(command);
  // The classic locale keeps the SH/DX count parsing independent of the user's locale.
  words.imbue(std::locale::classic());
  std::string first;
  words >> first;

  // BYE and QUIT must be the whole line, and they skip the trailing prompt.
  if (command == "BYE" || command == "QUIT") {
    queue(farewell);
    closing = true;
    return;
  }
  if (first == "SH/DX" || first == "SHOW/DX") {
    const auto count = listingCount(words, context.history.size());
    if (!count) queue(shDxUsage);
    for (std::size_t i = 0; i < count.value_or(0); ++i) {
      queue(context.history.newest(i).shDxLine);
    }
  } else if (command == "SET/DX") {
    dxSpots = true;
    queue(spotsEnabled);
  } else if (command == "SET/NODX" || command == "UNSET/DX") {
    dxSpots = false;
    queue(spotsDisabled);
  } else if (command.empty()) {
    // An empty line is answered with the prompt alone.
  } else if (command.starts_with(commandPrefix)) {
    // A DOVUZIR command needs commands enabled and, when they are restricted, a login callsign
    // equal to the stored normalized command user.
    const bool allowed =
        settings.commands && (!settings.restrictUser || callsign == settings.commandUser);
    if (allowed) {
      const std::string reply = context.command(command);
      // An empty handler reply queues nothing, not even a line end.
      if (!reply.empty()) queue(reply + std::string(lineEnd));
    } else {
      queue(commandsDisabled);
    }
  } else {
    queue(helpStart);
    if (settings.commands) queue(helpCommands);
    queue(lineEnd);
  }
  // Every line handled here except BYE and QUIT ends with a fresh prompt.
  queue(promptText(callsign, context.clock.utcNow()));
}

}  // namespace kestrune
