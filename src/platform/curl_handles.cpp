/*
 * Runs libcurl's global set-up once per process and builds URLs part by part, so a host string
 * cannot bring a scheme, port or path of its own.
 */
#include "platform/curl_handles.h"

namespace kestrune {

bool curlReady() {
  // The libcurl this program uses makes its global set-up thread-safe; it still runs only once.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool setCurlUrl(CURLU* url, const char* scheme, const std::string& host, std::uint16_t port,
                const std::string& path) {
  if (host.empty() || host.find('\0') != std::string::npos) {
    return false;
  }
  // A host with a colon and no leading bracket is taken as a bare IPv6 address: "::1" becomes
  // "[::1]".
  const std::string bracketed =
      host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
  const std::string portText = std::to_string(port);
  char* text = nullptr;
  // Reading the whole URL back checks that the parts together form one; the text itself is only
  // freed.
  const bool ok = curl_url_set(url, CURLUPART_SCHEME, scheme, 0) == CURLUE_OK &&
                  curl_url_set(url, CURLUPART_HOST, bracketed.c_str(), 0) == CURLUE_OK &&
                  curl_url_set(url, CURLUPART_PORT, portText.c_str(), 0) == CURLUE_OK &&
                  curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK;
  curl_free(text);
  return ok;
}

}  // namespace kestrune
