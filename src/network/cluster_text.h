// The texts of the telnet cluster port: greeting, prompt, spot lines and selection
// announcements. Pure functions, formatted in the classic "C" locale whatever the process locale
// is; every line ends with CR LF.
#pragma once

#include <chrono>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"

namespace kestrune {

using UtcTime = std::chrono::system_clock::time_point;

// The UTC calendar time of `when`, to the second, written with a strftime-style `format`.
std::string timeZ(const char* format, UtcTime when);

// Every byte 0..31 and 127 turned into a blank; bytes 128..255 (UTF-8) are kept.
std::string blankControlBytes(std::string text);

// The lines a new connection receives before its first input: the welcome line, the station
// line when the station has a callsign, and the callsign request (which has no line end).
std::string greetingText(const OperatorSettings& station);

// The prompt that follows each answered command line of a logged-in client.
std::string promptText(const std::string& callsign, UtcTime now);

// The signal report of a spot: SNR and speed in 4-column fields, then CQ or DE when heard.
std::string spotComment(int snrDb, int wpm, bool cq, bool de);

// The live "DX de" line sent to clients in the DX-cluster column layout.
std::string liveSpotLine(const std::string& stationCall, const std::string& call, RadioHz rfHz,
                         const std::string& comment, UtcTime now);

// The shorter line kept for the SH/DX listing.
std::string shDxLine(const std::string& call, RadioHz rfHz, const std::string& comment,
                     UtcTime now);

// "To ALL" line telling every client which signal the operator selected.
std::string selectionLine(const std::string& call, RadioHz rfHz, UtcTime now);

}  // namespace kestrune
