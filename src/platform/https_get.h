// One synchronous HTTPS GET through libcurl, with the peer's certificate verified. Redirects to
// other HTTPS addresses are followed, up to a limit, with the same checks; a redirect to any other
// scheme is refused. Nothing comes from the environment: no proxy, no .netrc, no content
// decoding.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrune {

struct HttpsGetRequest {
  std::string host;  // UTF-8 host name, IPv4 address or IPv6 address (with or without brackets)
  std::uint16_t port = 0;
  std::string path;  // begins with "/"
  std::string userAgent;
  // The certificate authorities to trust, as a PEM file; empty: the system's store.
  std::filesystem::path certificateAuthorities;
  std::chrono::milliseconds connectTimeout{};  // name resolution and connect together
  // The transfer fails when less than one byte a second arrives over this long.
  std::chrono::milliseconds stallTimeout{};
  // Longest time for the whole exchange.
  std::chrono::milliseconds deadline{};
  std::size_t bodyLimit = 0;  // the largest body accepted
  int redirectLimit = 0;      // the most redirects followed
};

enum class HttpsGetOutcome {
  Complete,          // status and whole body received
  ClientFailed,      // the HTTP client could not be set up
  BadEndpoint,       // the host or port cannot form a URL
  NoResponse,        // no status line arrived (refused, unreachable, TLS failed, timed out), also
                     // from the address a redirect led to
  InsecureRedirect,  // a redirect led to an address that is not HTTPS
  TooManyRedirects,  // more redirects than the limit, as in a loop
  BodyFailed,        // the status arrived; the body broke off, stalled or missed the deadline
  BodyRefused,       // the status arrived; the body grew past the limit
};

struct HttpsGetResult {
  HttpsGetOutcome outcome = HttpsGetOutcome::ClientFailed;
  long status = 0;   // of the last response; known unless ClientFailed, BadEndpoint or NoResponse
  std::string body;  // whole only when Complete
};

// Blocks the calling thread for the whole exchange; calls on different threads do not interact.
HttpsGetResult httpsGet(const HttpsGetRequest& request);

}  // namespace kestrune
