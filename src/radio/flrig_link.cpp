/*
 * Talks to an XML-RPC server with one HTTP POST to /RPC2 per call. requestBody picks the read or
 * the tune call from the target. exchange sends it with bounded time-outs and turns each failed
 * outcome into a thrown error. flrigFrequency then requires a method response without a fault, and
 * for reads only, frequencyFromResponse extracts the dial. Each failure is thrown as
 * std::runtime_error carrying the message passed to fail.
 */
#include "radio/flrig_link.h"

#include "app_info/catalogue_key.h"

#include "platform/http_post.h"
#include "radio/dial_frequency_text.h"
#include "text/integer_text.h"
#include "text/utf8_wide.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds resolveTimeout{2000};
constexpr milliseconds connectTimeout{2000};
constexpr milliseconds transferTimeout{2000};
constexpr milliseconds bodyDeadline{2000};
constexpr std::size_t bodyLimit = 16384;  // a body this long or longer is refused
constexpr long httpOk = 200;

constexpr std::string_view tuneOpening =
    "<methodCall><methodName>rig.set_frequency</methodName><params><param><value><double>";
constexpr std::string_view tuneClosing = "</double></value></param></params></methodCall>";
constexpr std::string_view readCall =
    "<methodCall><methodName>rig.get_vfo</methodName><params/></methodCall>";

std::string requestBody(RadioHz target) {
  // Target 0 asks for the current dial; any other target is written as a whole number inside the
  // double element, e.g. 7074000 gives <double>7074000</double>.
  if (target == 0) {
    return std::string(readCall);
  }
  return std::string(tuneOpening) + integerText(target) + std::string(tuneClosing);
}

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::string exchange(const RadioSettings& settings, RadioHz target) {
  // When the host gives no UTF-8 C string, the call fails as a bad endpoint before any network
  // use.
  const auto host = cStringUtf8FromWide(settings.host);
  if (!host) {
    fail(N_("Could not open the FLrig endpoint."));
  }
  HttpPostRequest request;
  request.host = *host;
  request.port = settings.port;
  request.path = "/RPC2";
  request.userAgent = "Kestrune";
  request.contentType = "text/xml";
  request.body = requestBody(target);
  // The connect limit also covers name resolution, so the two 2000 ms budgets add up to 4000 ms.
  request.connectTimeout = resolveTimeout + connectTimeout;
  request.transferTimeout = transferTimeout;
  request.bodyDeadline = bodyDeadline;
  request.bodyLimit = bodyLimit;
  HttpPostResult result = httpPost(request);
  // The first four outcomes end the call at once; the last three fall through to the status check
  // below.
  switch (result.outcome) {
    case HttpPostOutcome::ClientFailed:
      fail(N_("WinHTTP initialization failed."));
    case HttpPostOutcome::BadEndpoint:
      fail(N_("Could not open the FLrig endpoint."));
    case HttpPostOutcome::BadRequest:
      fail(N_("Could not create the FLrig request."));
    case HttpPostOutcome::NoResponse:
      fail(N_("FLrig did not respond."));
    case HttpPostOutcome::Complete:
    case HttpPostOutcome::BodyFailed:
    case HttpPostOutcome::BodyRefused:
      break;
  }
  // The status is judged before the body, whatever became of the body.
  if (result.status != httpOk) {
    fail(N_("FLrig returned an HTTP error."));
  }
  // After a 200 status, a refused or failed body still ends the call, so only a complete body
  // reaches the parsing.
  if (result.outcome == HttpPostOutcome::BodyRefused) {
    fail(N_("Incomplete FLrig response."));
  }
  if (result.outcome == HttpPostOutcome::BodyFailed) {
    fail(N_("Could not read the FLrig response."));
  }
  return std::move(result.body);
}

// The dial from a get_vfo response: the first value, bare or inside one type element.
RadioHz frequencyFromResponse(std::string_view body) {
  // Finds the first <value> and the first </value> after it; e.g.
  // <value><double>7074000</double></value> leaves <double>7074000</double>, which is unwrapped
  // below.
  constexpr std::string_view open = "<value>";
  constexpr std::string_view close = "</value>";
  const std::size_t opening = body.find(open);
  if (opening == std::string_view::npos) {
    fail(N_("FLrig returned no frequency."));
  }
  const std::size_t closing = body.find(close, opening);
  if (closing == std::string_view::npos) {
    fail(N_("FLrig returned an incomplete frequency."));
  }
  std::string_view value = body.substr(opening + open.size(), closing - opening - open.size());
  // A value starting with '<' is taken as one type element: the text between its first '>' and the
  // first "</" is kept. A lone "<", no closing tag or a '>' only after it is refused.
  if (!value.empty() && value.front() == '<') {
    const std::size_t typeEnd = value.find('>');
    const std::size_t typeClose = value.find("</");
    if (value.size() == 1 || typeClose == std::string_view::npos ||
        typeEnd == std::string_view::npos || typeEnd >= typeClose) {
      fail(N_("FLrig returned an invalid value."));
    }
    value = value.substr(typeEnd + 1, typeClose - typeEnd - 1);
  }
  // Bare text such as 7074000 skips the unwrapping and is parsed as it stands, with range check
  // and rounding.
  const auto hertz = dialFrequencyFromText(value);
  if (!hertz) {
    fail(N_("The radio returned an invalid frequency."));
  }
  return *hertz;
}

}  // namespace

RadioHz flrigFrequency(const RadioSettings& settings, RadioHz target) {
  const std::string body = exchange(settings, target);
  // A reply without both method-response tags, or with a fault element anywhere, counts as
  // rejected, for reads and tunes alike.
  if (body.find("<methodResponse>") == std::string::npos ||
      body.find("</methodResponse>") == std::string::npos ||
      body.find("<fault>") != std::string::npos) {
    fail(N_("FLrig rejected the request."));
  }
  // A successful tune returns the requested value without reading the dial back.
  if (target != 0) {
    return target;
  }
  return frequencyFromResponse(body);
}

}  // namespace kestrune
