/*
 * Performs one HTTP POST by running a libcurl easy handle inside a multi handle, so that this code
 * decides when the exchange has stalled. A Transfer is shared with four callbacks, which record
 * the connection, upload progress, the end of the final headers and the body. drive polls until
 * libcurl ends the transfer or the stall point passes. httpPost then maps what the Transfer saw
 * onto an outcome. Handles are released in reverse order of declaration, and the Attachment
 * detaches the easy handle before either handle is cleaned up.
 */
#include "platform/http_post.h"

#include "platform/curl_handles.h"
#include "platform/steady_clock.h"

#include <utility>
#include <memory>
#include <string_view>

namespace kestrune {
namespace {

struct MultiRelease {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListRelease {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Multi = std::unique_ptr<CURLM, MultiRelease>;
using HeaderList = std::unique_ptr<curl_slist, ListRelease>;

// A multi handle must lose its easy handle before either is cleaned up.
class Attachment {
 public:
  // Records whether adding succeeded, so the destructor removes only a handle that was actually
  // added.
  Attachment(CURLM* multi, CURL* easy) : multi(multi), easy(easy) {
    attached = curl_multi_add_handle(multi, easy) == CURLM_OK;
  }
  ~Attachment() {
    if (attached) {
      curl_multi_remove_handle(multi, easy);
    }
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  bool ok() const { return attached; }

 private:
  CURLM* multi;
  CURL* easy;
  bool attached = false;
};

// State the callbacks share with drive and httpPost. request is a reference, so a Transfer must
// not outlive the request given to httpPost. Every callback moves lastActivity.
struct Transfer {
  explicit Transfer(const HttpPostRequest& request) : request(request) {}

  const HttpPostRequest& request;
  CURL* easy = nullptr;
  std::string body;
  bool connected = false;
  bool headersDone = false;
  bool refused = false;
  curl_off_t sent = 0;
  SteadyTime connectedAt{};
  SteadyTime lastActivity{};
  SteadyTime bodyStart{};
};

// libcurl calls this once the connection is up, before the request goes out. From here stallPoint
// has a start, and drive begins using it.
int onConnected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.connectedAt = transfer.lastActivity = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// Only a change in the uploaded count counts as activity, because libcurl calls this periodically
// even while nothing moves.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (uploaded != transfer.sent) {
    transfer.sent = uploaded;
    transfer.lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.lastActivity = std::chrono::steady_clock::now();
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // Interim 1xx responses end with a blank line too; only a final status starts the body.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // bodyStart takes the same moment as lastActivity, so the body deadline counts from the blank
    // line that ends the final headers.
    if (status >= 200) {
      transfer.headersDone = true;
      transfer.bodyStart = transfer.lastActivity;
    }
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const auto now = std::chrono::steady_clock::now();
  transfer.lastActivity = now;
  // A piece is refused when it would make the body reach bodyLimit, not only exceed it: with a
  // limit of 10 and 6 bytes stored, a piece of 4 is refused. A piece arriving bodyDeadline or
  // later after the headers is refused too.
  if (now - transfer.bodyStart >= transfer.request.bodyDeadline ||
      transfer.body.size() + length >= transfer.request.bodyLimit) {
    transfer.refused = true;
    return 0;  // anything but `length` aborts the transfer
  }
  transfer.body.append(data, length);
  return length;
}

// Every option is set, so that no default and nothing in the environment shapes the request.
bool configure(CURL* easy, CURLU* url, curl_slist* headers, Transfer& transfer) {
  const HttpPostRequest& request = transfer.request;
  // Each setter reports success, so the && chain stops at the first option libcurl rejects and
  // configure returns false.
  const auto set = [easy](CURLoption option, auto value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  // POSTFIELDS is not copied by libcurl, so request.body must stay alive through the transfer; its
  // size is given separately, so the body may hold NUL bytes. Transfer decoding stays on to undo
  // chunked encoding, while content decoding stays off.
  return set(CURLOPT_CURLU, url) && set(CURLOPT_PROTOCOLS_STR, "http") &&
         set(CURLOPT_REDIR_PROTOCOLS_STR, "http") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
         set(CURLOPT_MAXREDIRS, 0L) && set(CURLOPT_PROXY, "") && set(CURLOPT_NOPROXY, "*") &&
         set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) &&
         set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE)) &&
         set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
         set(CURLOPT_HTTP09_ALLOWED, 0L) && set(CURLOPT_ACCEPT_ENCODING, nullptr) &&
         set(CURLOPT_HTTP_CONTENT_DECODING, 0L) && set(CURLOPT_HTTP_TRANSFER_DECODING, 1L) &&
         set(CURLOPT_FORBID_REUSE, 1L) && set(CURLOPT_FRESH_CONNECT, 1L) &&
         set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_FAILONERROR, 0L) &&
         set(CURLOPT_USERAGENT, request.userAgent.c_str()) && set(CURLOPT_HTTPHEADER, headers) &&
         set(CURLOPT_POST, 1L) && set(CURLOPT_POSTFIELDS, request.body.data()) &&
         set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
         set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())) &&
         set(CURLOPT_PREREQFUNCTION, onConnected) && set(CURLOPT_PREREQDATA, &transfer) &&
         set(CURLOPT_NOPROGRESS, 0L) && set(CURLOPT_XFERINFOFUNCTION, onProgress) &&
         set(CURLOPT_XFERINFODATA, &transfer) && set(CURLOPT_HEADERFUNCTION, onHeader) &&
         set(CURLOPT_HEADERDATA, &transfer) && set(CURLOPT_WRITEFUNCTION, onBody) &&
         set(CURLOPT_WRITEDATA, &transfer);
}

// Builds the header list; a null result means an append failed, which httpPost reports as
// BadRequest.
HeaderList requestHeaders(const HttpPostRequest& request) {
  // An empty value removes a header libcurl would add by itself.
  const std::string contentType = "Content-Type: " + request.contentType;
  HeaderList list(curl_slist_append(nullptr, contentType.c_str()));
  // With Expect removed, libcurl does not wait for a 100 Continue before sending the body.
  for (const char* removed : {"Accept:", "Expect:"}) {
    // If the first append failed, the null list is returned as it is.
    if (!list) {
      return list;
    }
    // On success the append returns the same head, so ownership is released and taken again and
    // the list is never freed twice. On failure the old list is still whole, and its local owner
    // frees it when nullptr is returned.
    curl_slist* longer = curl_slist_append(list.get(), removed);
    if (longer == nullptr) {
      return nullptr;
    }
    list.release();
    list.reset(longer);
  }
  return list;
}

// The moment the transfer counts as stalled: before the headers the whole wait for them is
// bounded, after them each gap between pieces of the body.
SteadyTime stallPoint(const Transfer& transfer) {
  // Only meaningful once connected, which drive checks. With a transferTimeout of 5 s and a
  // connection at t=0, the headers must end by t=5 s; after that, each activity moves the point to
  // lastActivity plus 5 s.
  const SteadyTime from = transfer.headersDone ? transfer.lastActivity : transfer.connectedAt;
  return from + transfer.request.transferTimeout;
}

struct Run {
  bool finished = false;  // libcurl ended the transfer by itself
  CURLcode result = CURLE_OK;
};

// A finished Run carries libcurl's own result. A default Run means the multi call failed, no DONE
// message was left, or the stall point passed; httpPost treats all three as unfinished.
Run drive(CURLM* multi, Transfer& transfer) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      return {};
    }
    if (running == 0) {
      int queued = 0;
      // Only a DONE message carries the transfer's result; other messages are skipped.
      while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          return {true, message->data.result};
        }
      }
      return {};
    }
    // Before the connection the wait is the connect timeout, which libcurl's own timer also
    // bounds. After it, the wait is the time left to the stall point, rounded up so that 0.4 ms
    // becomes 1 ms rather than a wait of zero.
    std::chrono::milliseconds wait = transfer.request.connectTimeout;
    if (transfer.connected) {
      const auto left = stallPoint(transfer) - std::chrono::steady_clock::now();
      if (left <= SteadyTime::duration::zero()) {
        return {};
      }
      wait = std::chrono::ceil<std::chrono::milliseconds>(left);
    }
    // libcurl shortens the wait to its own timers (the connect time-out among them).
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      return {};
    }
  }
}

}  // namespace

HttpPostResult httpPost(const HttpPostRequest& request) {
  // The result starts as ClientFailed, which the early returns before the URL is built report.
  HttpPostResult result;
  if (!curlReady()) {
    return result;
  }
  CurlEasy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) {
    return result;
  }
  CurlUrl url(curl_url());
  // A URL handle that cannot be allocated is reported as BadEndpoint too.
  if (!url || !setCurlUrl(url.get(), "http", request.host, request.port, request.path)) {
    result.outcome = HttpPostOutcome::BadEndpoint;
    return result;
  }
  Transfer transfer(request);
  transfer.easy = easy.get();
  const HeaderList headers = requestHeaders(request);
  if (!headers || !configure(easy.get(), url.get(), headers.get(), transfer)) {
    result.outcome = HttpPostOutcome::BadRequest;
    return result;
  }
  // Declared last, so on every return the easy handle is detached before the headers, URL, multi
  // and easy handles are released.
  const Attachment attachment(multi.get(), easy.get());
  if (!attachment.ok()) {
    result.outcome = HttpPostOutcome::ClientFailed;
    return result;
  }
  const Run run = drive(multi.get(), transfer);
  // Without the end of the final headers there is no status to report, whatever drive returned.
  if (!transfer.headersDone) {
    result.outcome = HttpPostOutcome::NoResponse;
    return result;
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  // Measured after drive returns, so a body that finished without error but took bodyDeadline or
  // longer in all is refused, even when onBody refused no piece.
  const auto bodyTime = std::chrono::steady_clock::now() - transfer.bodyStart;
  if (transfer.refused ||
      (run.finished && run.result == CURLE_OK && bodyTime >= request.bodyDeadline)) {
    result.outcome = HttpPostOutcome::BodyRefused;
  } else if (!run.finished || run.result != CURLE_OK) {
    result.outcome = HttpPostOutcome::BodyFailed;
  } else {
    result.outcome = HttpPostOutcome::Complete;
    result.body = std::move(transfer.body);
  }
  return result;
}

}  // namespace kestrune
