// The Super Check Partial list: downloaded over HTTPS, checked, and installed as the program's
// SuperCheckPartial.scp in one step, so that the local list is only ever replaced by a complete,
// verified copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrune {

// Where the list comes from. The program always uses the defaults; tests point it at a server of
// their own on loopback, with their own certificate authority and a shorter deadline.
struct ScpEndpoint {
  std::string host = "www.supercheckpartial.com";
  std::uint16_t port = 443;
  std::filesystem::path certificateAuthorities;  // PEM file; empty: the system's store
  std::chrono::milliseconds deadline = std::chrono::seconds(120);  // for the whole download
};

// Fetches /MASTER.SCP and returns its raw bytes (at most 16 MiB). Blocks; meant for a worker
// thread. Throws std::runtime_error with the user's message when the download fails.
std::string downloadScp(const ScpEndpoint& endpoint = {});

// Checks `body` as a callsign list (at least 1000 plausible calls) through a temporary file
// beside `scpPath`, then replaces `scpPath` with it atomically. On any failure `scpPath` is
// untouched, no temporary file is left, and std::runtime_error carries the user's message.
void installScp(const std::string& body, const std::filesystem::path& scpPath);

}  // namespace kestrune
