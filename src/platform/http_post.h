// One synchronous HTTP POST over plain HTTP through libcurl. Nothing comes from the environment:
// no proxy, no .netrc, no redirects, no protocol but http, no content decoding.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

struct HttpPostRequest {
  std::string host;  // UTF-8 host name, IPv4 address or IPv6 address (with or without brackets)
  std::uint16_t port = 0;
  std::string path;  // begins with "/"
  std::string userAgent;
  std::string contentType;  // the only header added to the request
  std::string body;
  std::chrono::milliseconds connectTimeout{};  // name resolution and connect together
  // Longest wait for the request to go out, for the response headers after connecting and
  // for each piece of the body.
  std::chrono::milliseconds transferTimeout{};
  // A piece of the body arriving this long after the headers ends the transfer as refused.
  std::chrono::milliseconds bodyDeadline{};
  std::size_t bodyLimit = 0;  // a body that reaches this many bytes is refused
};

enum class HttpPostOutcome {
  Complete,      // status and whole body received
  ClientFailed,  // the HTTP client could not be set up
  BadEndpoint,   // the host or port cannot form a URL
  BadRequest,    // the client refused one of the request's options
  NoResponse,    // no complete status line and headers arrived
  BodyFailed,    // the status arrived; the body broke off or stalled
  BodyRefused,   // the status arrived; the body reached the limit or missed the deadline
};

struct HttpPostResult {
  HttpPostOutcome outcome = HttpPostOutcome::ClientFailed;
  long status = 0;   // known for Complete, BodyFailed and BodyRefused
  std::string body;  // whole only when Complete
};

// Blocks the calling thread for the whole exchange; calls on different threads do not interact.
HttpPostResult httpPost(const HttpPostRequest& request);

}  // namespace kestrune
