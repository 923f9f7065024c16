/*
 * Fetches the Super Check Partial list with one bounded HTTPS GET. Each failure becomes a
 * std::runtime_error whose message is an N_ catalogue key, left for the caller to translate. The
 * request caps the body at 16 MiB, follows at most five redirects, and applies connect and stall
 * timeouts within the endpoint's overall deadline. Installation writes the body to a temporary
 * file beside the target and parses it as a callsign list. Only then does it replace the target
 * from the same bytes, and the temporary file is removed on every exit once it has been written.
 */
#include "settings_ui/scp_download.h"

#include "app_version.h"
#include "app_info/catalogue_key.h"
#include "platform/atomic_file.h"
#include "platform/https_get.h"
#include "settings/callsign_lists.h"

#include <stdexcept>
#include <system_error>

namespace kestrune {
namespace {

constexpr std::size_t largestList = 16 * 1024 * 1024;
constexpr std::size_t fewestCalls = 1000;
constexpr long httpOk = 200;
// Resolving and connecting may take 10 s each; a peer silent for 15 s has stalled.
constexpr auto connectTimeout = std::chrono::milliseconds(20000);
constexpr auto stallTimeout = std::chrono::milliseconds(15000);
// The list's web site may move it to another HTTPS address; a longer chain is taken for a loop.
constexpr int redirectLimit = 5;
constexpr const char* listPath = "/MASTER.SCP";
constexpr const char* downloadSuffix = ".download.scp";

// Being [[noreturn]] lets each switch case below end in fail without a break.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Removes the download's temporary file when the check or installation fails.
class DownloadFile {
 public:
  explicit DownloadFile(std::filesystem::path path) : path(std::move(path)) {}
  // Removal errors are ignored so the destructor never throws while a failure is already
  // unwinding.
  ~DownloadFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

 private:
  std::filesystem::path path;
};

}  // namespace

std::string downloadScp(const ScpEndpoint& endpoint) {
  HttpsGetRequest request;
  request.host = endpoint.host;
  request.port = endpoint.port;
  request.path = listPath;
  request.userAgent = appUserAgent;
  request.certificateAuthorities = endpoint.certificateAuthorities;
  request.connectTimeout = connectTimeout;
  request.stallTimeout = stallTimeout;
  request.deadline = endpoint.deadline;
  request.bodyLimit = largestList;
  request.redirectLimit = redirectLimit;
  HttpsGetResult result = httpsGet(request);
  switch (result.outcome) {
    case HttpsGetOutcome::ClientFailed:
      fail(N_("Could not initialize HTTPS."));
    case HttpsGetOutcome::BadEndpoint:
      fail(N_("Could not connect to Super Check Partial."));
    case HttpsGetOutcome::NoResponse:
      fail(N_("Could not download the Super Check Partial file."));
    case HttpsGetOutcome::InsecureRedirect:
      fail(
          N_("Super Check Partial redirected the download to an address without HTTPS; it was "
             "not followed."));
    case HttpsGetOutcome::TooManyRedirects:
      fail(N_("Super Check Partial redirected the download too many times."));
    default:
      break;
  }
  // The status is checked before the body outcomes. An error page that was also refused or cut off
  // therefore reports the unsuccessful HTTP response.
  if (result.status != httpOk)
    fail(N_("Super Check Partial returned an unsuccessful HTTP response."));
  if (result.outcome == HttpsGetOutcome::BodyRefused) fail(N_("The downloaded file is too large."));
  if (result.outcome == HttpsGetOutcome::BodyFailed) {
    fail(N_("The Super Check Partial download was interrupted."));
  }
  return std::move(result.body);
}

void installScp(const std::string& body, const std::filesystem::path& scpPath) {
  std::filesystem::path downloadPath = scpPath;
  // For example, SuperCheckPartial.scp gives SuperCheckPartial.scp.download.scp in the same
  // folder.
  downloadPath += downloadSuffix;
  if (const std::error_code failed = replaceFileAtomically(downloadPath, body)) {
    fail(N_("Could not save the downloaded callsign file."));
  }
  // The guard is created only after the write succeeded. From here on, any throw or the normal
  // return deletes the temporary file.
  const DownloadFile removedAfter(downloadPath);
  // A list of 999 calls fails this check, and one of 1000 passes.
  if (loadMasterCalls(downloadPath).size() < fewestCalls) {
    fail(N_("The download did not contain a complete Super Check Partial list."));
  }
  // The target is written again from the checked bytes rather than by moving the temporary file.
  if (const std::error_code failed = replaceFileAtomically(scpPath, body)) {
    fail(N_("Could not install the Super Check Partial file."));
  }
}

}  // namespace kestrune
