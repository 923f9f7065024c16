/*
 * Builds the lines of the telnet cluster port from the station settings, callsigns, frequencies
 * and UTC time. Fixed fragments are joined with padding helpers so that fields stand in fixed
 * columns. Callsigns in spot lines and the station line pass through blankControlBytes, so control
 * bytes in them cannot break a line apart. All times come from timeZ.
 */
#include "network/cluster_text.h"

#include <charconv>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>
#include <system_error>

#include "app_version.h"
#include "text/integer_text.h"
#include "text/kilohertz_text.h"

namespace kestrune {
namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view welcomeLine = "Welcome to the Kestrune Telnet cluster port!\r\n";
constexpr std::string_view stationLineStart = " is operated by ";
constexpr std::string_view callsignRequest = "Please enter your callsign: ";

constexpr std::string_view promptMiddle = " de DOVUZIR ";
constexpr std::string_view promptEnd = "Z Kestrune >\r\n";
constexpr const char* promptTimeFormat = "%Y-%m-%d %H:%M";
constexpr const char* stampFormat = "%H%M";
constexpr const char* shDxDateFormat = "%d-%b-%Y";

constexpr unsigned char controlLimit = 32;
constexpr unsigned char deleteByte = 127;

// Layout of the live line: the frequency ends in this column, then the call and comment fields.
constexpr std::size_t liveFrequencyEnd = 24;
constexpr std::size_t liveCallWidth = 12;
constexpr std::size_t liveCommentWidth = 30;
// Layout of the SH/DX line.
constexpr std::size_t shDxFrequencyWidth = 8;
constexpr std::size_t shDxCallWidth = 11;
constexpr std::size_t reportFieldWidth = 4;

constexpr int spotDecimals = 1;

std::string padLeft(std::string text, std::size_t width) {
  // Text already at or beyond the width is kept whole, never cut, so a long field pushes the later
  // columns right.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string padRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Frequency in kHz with one decimal.
std::string kilohertzText(RadioHz rfHz) { return kestrune::kilohertzText(rfHz, spotDecimals); }

std::string stampText(UtcTime now) { return timeZ(stampFormat, now) + "Z"; }

}  // namespace

std::string timeZ(const char* format, UtcTime when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm calendar{};
  // gmtime_r fills a tm owned by the caller, so concurrent calls do not share the static buffer
  // that std::gmtime uses.
  gmtime_r(&seconds, &calendar);
  std::ostringstream text;
  // The classic locale keeps names such as %b in English, whatever locale the process runs under.
  text.imbue(std::locale::classic());
  text << std::put_time(&calendar, format);
  return text.str();
}

std::string blankControlBytes(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < controlLimit || byte == deleteByte) c = ' ';
  }
  return text;
}

std::string greetingText(const OperatorSettings& station) {
  std::string text(welcomeLine);
  // Without a callsign the station line is left out; the name, QTH and grid each appear only when
  // set.
  if (!station.callsign.empty()) {
    std::string line = std::string("Kestrune ") + appVersion + std::string(stationLineStart);
    if (!station.name.empty()) line += station.name + ", ";
    line += station.callsign;
    if (!station.qth.empty()) line += " in " + station.qth;
    if (!station.grid.empty()) line += " (" + station.grid + ")";
    text += blankControlBytes(std::move(line));
    text += lineEnd;
  }
  text += callsignRequest;
  return text;
}

std::string promptText(const std::string& callsign, UtcTime now) {
  std::string text = callsign;
  text += promptMiddle;
  text += timeZ(promptTimeFormat, now);
  text += promptEnd;
  return text;
}

std::string spotComment(int snrDb, int wpm, bool cq, bool de) {
  // Example: snrDb 12, wpm 25 and cq give "  12 dB  25 WPM  CQ".
  std::string text = padLeft(integerText(snrDb), reportFieldWidth) + " dB" +
                     padLeft(integerText(wpm), reportFieldWidth) + " WPM";
  if (cq) {
    text += "  CQ";
  } else if (de) {
    text += "  DE";
  }
  return text;
}

std::string liveSpotLine(const std::string& stationCall, const std::string& call, RadioHz rfHz,
                         const std::string& comment, UtcTime now) {
  std::string text = "DX de " + blankControlBytes(stationCall) + "-#:";
  // The frequency is right-aligned to end in column 24. With station call N0CALL, the prefix "DX
  // de N0CALL-#:" is 15 characters, so the frequency gets 9 columns. A prefix of 24 or more leaves
  // width 0, and the frequency follows unpadded.
  const std::size_t frequencyWidth =
      text.size() < liveFrequencyEnd ? liveFrequencyEnd - text.size() : 0;
  text += padLeft(kilohertzText(rfHz), frequencyWidth);
  text += "  ";
  text += padRight(blankControlBytes(call), liveCallWidth);
  text += ' ';
  text += padRight(comment, liveCommentWidth);
  text += ' ';
  text += stampText(now);
  text += lineEnd;
  return text;
}

std::string shDxLine(const std::string& call, RadioHz rfHz, const std::string& comment,
                     UtcTime now) {
  std::string text = padLeft(kilohertzText(rfHz), shDxFrequencyWidth);
  text += "  ";
  text += padRight(blankControlBytes(call), shDxCallWidth);
  text += ' ';
  // Unlike the live line, the SH/DX line adds the day, month name and year before the HHMMZ stamp,
  // and the comment ends the line unpadded.
  text += timeZ(shDxDateFormat, now);
  text += ' ';
  text += stampText(now);
  text += ' ';
  text += comment;
  text += lineEnd;
  return text;
}

std::string selectionLine(const std::string& call, RadioHz rfHz, UtcTime now) {
  // The stamp stands in angle brackets, and the frequency follows the quoted call in kHz with one
  // decimal.
  std::string text = "To ALL de DOVUZIR <" + stampText(now) + "> : Clicked on \"";
  text += call;
  text += "\" at ";
  text += kilohertzText(rfHz);
  text += lineEnd;
  return text;
}

}  // namespace kestrune
