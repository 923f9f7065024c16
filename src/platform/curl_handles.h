// libcurl's handles owned by unique pointers, and libcurl's process-wide set-up, shared by the
// program's HTTP clients.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrune {

struct CurlEasyRelease {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlRelease {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyRelease>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlRelease>;

// Runs libcurl's process-wide set-up once and says whether it worked; safe from any thread.
bool curlReady();

// Puts scheme://host:port/path into `url`; false when the host is empty, holds a NUL or cannot
// form a URL (so that a host setting can never change the rest of the address). An IPv6 address
// may come with or without brackets.
bool setCurlUrl(CURLU* url, const char* scheme, const std::string& host, std::uint16_t port,
                const std::string& path);

}  // namespace kestrune
