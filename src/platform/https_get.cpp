/*
 * Fetches one resource over HTTPS with a single blocking curl_easy_perform. Redirects are followed
 * only to https and only up to a limit; peer and host verification are on, and TLS 1.2 is the
 * lowest version allowed. A Transfer holds the byte limit and the body, which onBody fills.
 * httpsGet then reads libcurl's result code and the last status and turns them into an outcome.
 */
#include "platform/https_get.h"

#include "platform/curl_handles.h"

#include <utility>

namespace kestrune {
namespace {

// The status range counted as a redirect when deciding whether a failure stopped at one.
constexpr long firstRedirect = 300;
constexpr long lastRedirect = 399;

struct Transfer {
  std::size_t limit = 0;
  std::string body;
  bool refused = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Compares with the space left instead of adding. body.size() never exceeds limit, so the
  // subtraction cannot wrap. A body may reach limit exactly: with a limit of 10 and 6 bytes
  // stored, a piece of 4 is kept and a piece of 5 refused.
  if (length > transfer.limit - transfer.body.size()) {
    transfer.refused = true;
    return 0;  // anything but `length` aborts the transfer
  }
  transfer.body.append(data, length);
  return length;
}

// Every option is set, so that no default and nothing in the environment shapes the request.
bool configure(CURL* easy, CURLU* url, const HttpsGetRequest& request, Transfer& transfer) {
  const auto set = [easy](CURLoption option, auto value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  // LOW_SPEED_TIME takes whole seconds, so 1500 ms becomes 2 s. Together with a limit of 1 byte
  // per second, a transfer slower than that for this long is aborted.
  const long stallSeconds = std::chrono::ceil<std::chrono::seconds>(request.stallTimeout).count();
  // An empty path leaves libcurl's own CA setting in place.
  const bool authorities = request.certificateAuthorities.empty() ||
                           set(CURLOPT_CAINFO, request.certificateAuthorities.c_str());
  return authorities && set(CURLOPT_CURLU, url) && set(CURLOPT_PROTOCOLS_STR, "https") &&
         set(CURLOPT_REDIR_PROTOCOLS_STR, "https") && set(CURLOPT_FOLLOWLOCATION, 1L) &&
         set(CURLOPT_MAXREDIRS, static_cast<long>(request.redirectLimit)) &&
         set(CURLOPT_UNRESTRICTED_AUTH, 0L) && set(CURLOPT_AUTOREFERER, 0L) &&
         set(CURLOPT_PROXY, "") && set(CURLOPT_NOPROXY, "*") &&
         set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) &&
         set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE)) &&
         set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
         set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) &&
         set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
         set(CURLOPT_HTTP09_ALLOWED, 0L) && set(CURLOPT_ACCEPT_ENCODING, nullptr) &&
         set(CURLOPT_HTTP_CONTENT_DECODING, 0L) && set(CURLOPT_HTTP_TRANSFER_DECODING, 1L) &&
         set(CURLOPT_FORBID_REUSE, 1L) && set(CURLOPT_FRESH_CONNECT, 1L) &&
         set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_FAILONERROR, 0L) && set(CURLOPT_HTTPGET, 1L) &&
         set(CURLOPT_USERAGENT, request.userAgent.c_str()) &&
         set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())) &&
         set(CURLOPT_LOW_SPEED_LIMIT, 1L) && set(CURLOPT_LOW_SPEED_TIME, stallSeconds) &&
         set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count())) &&
         set(CURLOPT_WRITEFUNCTION, onBody) && set(CURLOPT_WRITEDATA, &transfer);
}

}  // namespace

HttpsGetResult httpsGet(const HttpsGetRequest& request) {
  HttpsGetResult result;
  if (!curlReady()) {
    return result;
  }
  CurlEasy easy(curl_easy_init());
  CurlUrl url(curl_url());
  if (!easy || !url) {
    return result;
  }
  if (!setCurlUrl(url.get(), "https", request.host, request.port, request.path)) {
    result.outcome = HttpsGetOutcome::BadEndpoint;
    return result;
  }
  Transfer transfer;
  transfer.limit = request.bodyLimit;
  if (!configure(easy.get(), url.get(), request, transfer)) {
    return result;
  }
  const CURLcode code = curl_easy_perform(easy.get());
  // The last response libcurl saw, or 0 when none arrived.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  // A redirect that could not be followed leaves its own status as the last one.
  const bool redirectFailed =
      code != CURLE_OK && result.status >= firstRedirect && result.status <= lastRedirect;
  // The order matters: redirect failures are classed before the no-response case they would
  // otherwise fall into, and the body outcomes apply only once a final status exists.
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    result.outcome = HttpsGetOutcome::TooManyRedirects;
  } else if (redirectFailed && code == CURLE_UNSUPPORTED_PROTOCOL) {
    result.outcome = HttpsGetOutcome::InsecureRedirect;
  } else if (result.status == 0 || redirectFailed) {
    result.outcome = HttpsGetOutcome::NoResponse;
  } else if (transfer.refused) {
    result.outcome = HttpsGetOutcome::BodyRefused;
  } else if (code != CURLE_OK) {
    result.outcome = HttpsGetOutcome::BodyFailed;
  } else {
    result.outcome = HttpsGetOutcome::Complete;
    result.body = std::move(transfer.body);
  }
  return result;
}

}  // namespace kestrune
