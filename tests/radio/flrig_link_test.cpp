#include "radio/radio_frequency.h"

#include "child_process.h"
#include "loopback_peer.h"
#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Matches the value in tuneBody and in most canned replies, so a successful read or tune both
// expect it.
constexpr RadioHz tuned = 14025000;
// Far above any of the exchange's time-outs, far below the peer's own step limit.
constexpr auto callBound = 6000ms;

const std::string tuneBody =
    "<methodCall><methodName>rig.set_frequency</methodName><params><param><value><double>"
    "14025000</double></value></param></params></methodCall>";
const std::string readBody =
    "<methodCall><methodName>rig.get_vfo</methodName><params/></methodCall>";

std::string httpResponse(const std::string& status, const std::string& body,
                         const std::string& headers = "") {
  // Content-Length is computed from the body, so bodies padded or emptied by a test still announce
  // their true length; any extra headers come just before the blank line.
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string methodResponse(const std::string& params) {
  return "<?xml version=\"1.0\"?>\r\n<methodResponse>" + params + "</methodResponse>\r\n";
}

std::string valueResponse(const std::string& value) {
  return methodResponse("<params><param><value>" + value + "</value></param></params>");
}

// What a scripted FLrig received and what the call made of its response.
struct Exchange {
  std::string request;
  // Stays 0 when the call throws.
  RadioHz hertz = 0;
  // Empty when the call succeeded.
  std::string failure;
  // Covers the whole call, including failures, so the time-limit tests can bound it.
  std::chrono::steady_clock::duration took{};
};

Exchange exchangeWith(const std::function<void(PeerConnection&, std::string&)>& script,
                      RadioHz target, LoopbackFamily family = LoopbackFamily::IPv4) {
  Exchange exchange;
  // The script fills exchange.request directly, so the request is available even when the call
  // fails.
  LoopbackPeer peer([&](PeerConnection& connection) { script(connection, exchange.request); },
                    family);
  const std::wstring host = family == LoopbackFamily::IPv4 ? L"127.0.0.1" : L"::1";
  const auto start = std::chrono::steady_clock::now();
  // failureOf yields the thrown message, or an empty string when the call returns normally.
  exchange.failure = failureOf([&] {
    exchange.hertz = radioFrequency(radioAt(RadioBackend::Flrig, peer.port(), host), target);
  });
  exchange.took = std::chrono::steady_clock::now() - start;
  return exchange;
}

Exchange respondWith(const std::string& response, RadioHz target) {
  return exchangeWith(
      [&](PeerConnection& connection, std::string& request) {
        // The script reads one request and then sends the canned response, whatever the request
        // was.
        request = connection.readHttpRequest();
        connection.send(response);
      },
      target);
}

class FlrigStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so the tests never run without a server.
    ASSERT_STRNE(KESTRUNE_PYTHON3, "") << "python3 is missing; run scripts/install-deps";
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{KESTRUNE_PYTHON3, KESTRUNE_FLRIG_STAND_IN});
    const auto line = server->readLine(5000ms);
    ASSERT_TRUE(line) << "the XML-RPC server did not start";
    port = static_cast<std::uint16_t>(std::stoi(*line));
  }

  // The next request the server logged: path, content type and body.
  std::string nextRequest() { return server->readLine(2000ms).value_or(""); }

  std::unique_ptr<ChildProcess> server;
  std::uint16_t port = 0;
};

TEST_F(FlrigStandIn, TunesAndReadsBackWithTheGivenCalls) {
  const RadioSettings settings = radioAt(RadioBackend::Flrig, port);
  EXPECT_EQ(radioFrequency(settings, tuned), tuned);
  EXPECT_EQ(radioFrequency(settings, 0), tuned);
  EXPECT_EQ(nextRequest(), "/RPC2 text/xml " + tuneBody);
  EXPECT_EQ(nextRequest(), "/RPC2 text/xml " + readBody);
}

TEST_F(FlrigStandIn, TwoThreadsTuneAndReadAtOnce) {
  const RadioSettings settings = radioAt(RadioBackend::Flrig, port);
  expectTwoThreadsTuneAndRead([&](RadioHz target) { return radioFrequency(settings, target); },
                              tuned);
}

TEST(FlrigRequest, IsOnePostToRpc2WithTheXmlBodyAndNothingElseAdded) {
  // Tune and read are checked alike: each must send exactly one POST with its own body and
  // matching Content-Length.
  for (const auto& [target, body] : {std::pair{tuned, tuneBody}, std::pair{RadioHz{0}, readBody}}) {
    const Exchange exchange =
        respondWith(httpResponse("200 OK", valueResponse("14025000")), target);
    const std::string& request = exchange.request;
    EXPECT_TRUE(request.starts_with("POST /RPC2 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nContent-Type: text/xml\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Kestrune\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << request;
    // No Accept or Expect header may appear, and the body must follow the blank line directly.
    EXPECT_EQ(request.find("Accept"), std::string::npos) << request;
    EXPECT_EQ(request.find("Expect:"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + body)) << request;
  }
  // Fixes the Content-Length that read requests carry.
  EXPECT_EQ(readBody.size(), 70u);
}

TEST(FlrigRequest, ReachesAnIpv6Literal) {
  const Exchange exchange = exchangeWith(
      [](PeerConnection& connection, std::string& request) {
        request = connection.readHttpRequest();
        // The host literal comes from exchangeWith, which uses "::1" for IPv6.
        connection.send(httpResponse("200 OK", valueResponse("<double>14025000</double>")));
      },
      0, LoopbackFamily::IPv6);
  EXPECT_EQ(exchange.failure, "");
  EXPECT_EQ(exchange.hertz, tuned);
}

struct ReadCase {
  std::string body;
  std::string failure;  // empty: the read gives `hertz`
  RadioHz hertz = 0;
};

// The first value decides the result: bare, string and double forms are accepted, a leading space
// is allowed but trailing text is not. 14025000.5 becomes 14025001, and 100000000000 is accepted
// while 1e12 is refused. Zero, NaN and empty values are invalid frequencies, and malformed XML is
// an invalid value. A missing param or closing tag gives its own message, and any fault element,
// or a body without a complete methodResponse, is a rejection.
TEST(FlrigResponses, DialReadingsFollowTheFirstValue) {
  const std::string invalidFrequency = "The radio returned an invalid frequency.";
  const std::string invalidValue = "FLrig returned an invalid value.";
  const std::string rejected = "FLrig rejected the request.";
  const ReadCase cases[] = {
      {valueResponse("<double>14025000.000000</double>"), "", tuned},
      {valueResponse("14025000"), "", tuned},
      {valueResponse("<string>14025000</string>"), "", tuned},
      {valueResponse("<double> 14025000</double>"), "", tuned},
      {valueResponse("<double>14025000.5</double>"), "", 14025001},
      {valueResponse("<double>100000000000</double>"), "", 100000000000},
      {valueResponse("<i4>0</i4>"), invalidFrequency},
      {valueResponse("<double>nan</double>"), invalidFrequency},
      {valueResponse("<double>1e12</double>"), invalidFrequency},
      {valueResponse("<double>14025000 Hz</double>"), invalidFrequency},
      {valueResponse("14025000 "), invalidFrequency},
      {valueResponse(""), invalidFrequency},
      {valueResponse("<double></double>"), invalidFrequency},
      {valueResponse("<"), invalidValue},
      {valueResponse("<double>14025000"), invalidValue},
      {valueResponse("<double 14025000</double>"), invalidValue},
      {methodResponse("<params></params>"), "FLrig returned no frequency."},
      {methodResponse("<params><param><value>14025000</param></params>"),
       "FLrig returned an incomplete frequency."},
      {methodResponse("<fault><value><struct></struct></value></fault>"), rejected},
      {valueResponse("14025000") + "<fault>", rejected},
      {"<methodResponse><params><param><value>14025000</value>", rejected},
      {"<html>14025000</html>", rejected},
  };
  for (const ReadCase& c : cases) {
    const Exchange exchange = respondWith(httpResponse("200 OK", c.body), 0);
    EXPECT_EQ(exchange.failure, c.failure) << c.body;
    if (c.failure.empty()) {
      EXPECT_EQ(exchange.hertz, c.hertz) << c.body;
    }
  }
}

TEST(FlrigResponses, ATuneNeedsAMethodResponseWithoutFault) {
  // A tune needs no returned value: empty params still yield the target.
  const Exchange empty =
      respondWith(httpResponse("200 OK", methodResponse("<params></params>")), tuned);
  EXPECT_EQ(empty.failure, "");
  EXPECT_EQ(empty.hertz, tuned);
  EXPECT_EQ(respondWith(httpResponse("200 OK", methodResponse("<fault>x</fault>")), tuned).failure,
            "FLrig rejected the request.");
  // A body that is not XML-RPC at all is a rejection, even with status 200.
  EXPECT_EQ(respondWith(httpResponse("200 OK", "OK"), tuned).failure,
            "FLrig rejected the request.");
}

TEST(FlrigResponses, BodiesArriveChunkedOrClosedAsWell) {
  const std::string body = valueResponse("14025000");
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [&] {
    char size[16];
    // Chunk sizes are hexadecimal, hence %zx.
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size);
  }() + "\r\n" + body + "\r\n0\r\n\r\n";
  EXPECT_EQ(respondWith(chunked, 0).hertz, tuned);
  // With neither a length nor chunking, the body runs until the peer closes.
  EXPECT_EQ(respondWith("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, 0).hertz, tuned);
}

TEST(FlrigHttp, StatusesOtherThan200AreErrorsAndRedirectsAreNotFollowed) {
  LoopbackPeer elsewhere([](PeerConnection& connection) {
    connection.readHttpRequest();
    connection.send(httpResponse("200 OK", valueResponse("7030000")));
  });
  // Points redirects at a second peer whose different frequency would show up if it were followed.
  const std::string location =
      "Location: http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/RPC2\r\n";
  const std::string body = valueResponse("14025000");
  for (const std::string& response :
       {httpResponse("404 Not Found", body), httpResponse("500 Internal Server Error", body),
        httpResponse("302 Found", body, location),
        httpResponse("307 Temporary Redirect", body, location),
        httpResponse("204 No Content", "")}) {
    // Every status in the list fails both reads and tunes with the same message.
    for (const RadioHz target : {RadioHz{0}, tuned}) {
      EXPECT_EQ(respondWith(response, target).failure, "FLrig returned an HTTP error.") << response;
    }
  }
  // The redirect target was never contacted.
  EXPECT_EQ(elsewhere.served(), 0);
}

// Sets the proxy variables for one test and puts back what was there.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    // Each previous value, or its absence, is saved in the same order as names so the destructor
    // can restore it.
    for (const char* name : names) {
      const char* old = std::getenv(name);
      saved.emplace_back(old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, proxy.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  ~ProxyEnvironment() {
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (saved[i]) {
        ::setenv(names[i], saved[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  std::vector<std::optional<std::string>> saved;
};

TEST(FlrigHttp, ProxyVariablesAreIgnored) {
  LoopbackPeer proxy([](PeerConnection& connection) {
    connection.readHttpRequest();
    connection.send(httpResponse("200 OK", valueResponse("7030000")));
  });
  Exchange exchange;
  {
    // The proxy variables are set only inside this block, so the destructor has restored them
    // before the checks run.
    const ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));
    exchange = respondWith(httpResponse("200 OK", valueResponse("14025000")), 0);
  }
  EXPECT_EQ(exchange.failure, "");
  EXPECT_EQ(exchange.hertz, tuned);
  // The proxy peer served nothing, and the frequency came from the direct peer.
  EXPECT_EQ(proxy.served(), 0);
}

// A response whose body is exactly `size` bytes and holds a good frequency.
std::string responseOfSize(std::size_t size) {
  std::string body = valueResponse("14025000");
  // Spaces pad the body after the XML, and httpResponse then announces the padded length.
  body.resize(size, ' ');
  return httpResponse("200 OK", body);
}

TEST(FlrigHttp, BodiesStopShortOf16384Bytes) {
  // 16383 bytes is the largest body accepted; larger bodies fail for tunes as well as reads.
  EXPECT_EQ(respondWith(responseOfSize(16383), 0).hertz, tuned);
  EXPECT_EQ(respondWith(responseOfSize(16384), 0).failure, "Incomplete FLrig response.");
  EXPECT_EQ(respondWith(responseOfSize(20000), 0).failure, "Incomplete FLrig response.");
  EXPECT_EQ(respondWith(responseOfSize(20000), tuned).failure, "Incomplete FLrig response.");
}

TEST(FlrigHttp, BrokenOrForeignPeersFailTheCall) {
  const std::uint16_t closed = freeLoopbackPort();
  // Nothing answers on this port, so the connection attempt fails outright.
  EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(RadioBackend::Flrig, closed), 0); }),
            "FLrig did not respond.");
  const auto resetAfterRequest = [](PeerConnection& connection, std::string&) {
    connection.readHttpRequest();
    connection.reset();
  };
  EXPECT_EQ(exchangeWith(resetAfterRequest, 0).failure, "FLrig did not respond.");
  // A non-HTTP reply, or none at all, counts as no response, as does a reset after the request.
  EXPECT_EQ(respondWith("RPRT 0\n", 0).failure, "FLrig did not respond.");
  EXPECT_EQ(respondWith("", 0).failure, "FLrig did not respond.");
  const auto resetInBody = [](PeerConnection& connection, std::string&) {
    connection.readHttpRequest();
    const std::string response = httpResponse("200 OK", valueResponse("14025000"));
    connection.send(response.substr(0, response.size() - 10));
    connection.reset();
  };
  // A response that breaks off inside the body, by reset or by close, has a different message from
  // one that never starts.
  EXPECT_EQ(exchangeWith(resetInBody, 0).failure, "Could not read the FLrig response.");
  EXPECT_EQ(
      respondWith(httpResponse("200 OK", valueResponse("14025000")).substr(0, 120), 0).failure,
      "Could not read the FLrig response.");
}

TEST(FlrigHttp, HostsThatCannotFormAUrlAreRefused) {
  // Empty names and names with a space, slash, at sign, lone surrogate or embedded NUL are refused
  // before any connection is tried.
  for (const std::wstring& host : {std::wstring(), std::wstring(L"flrig host"),
                                   std::wstring(L"127.0.0.1/evil"), std::wstring(L"user@127.0.0.1"),
                                   std::wstring(1, wchar_t(0xD800)), std::wstring(L"a\0b", 3)}) {
    EXPECT_EQ(failureOf([&] { radioFrequency(radioAt(RadioBackend::Flrig, 12345, host), 0); }),
              "Could not open the FLrig endpoint.");
  }
}

TEST(FlrigTimeouts, SilenceIsNoResponse) {
  const Exchange exchange = exchangeWith(
      [](PeerConnection& connection, std::string&) {
        connection.readHttpRequest();
        // The peer stays silent until the client gives up and closes.
        connection.waitForClose();
      },
      0);
  EXPECT_EQ(exchange.failure, "FLrig did not respond.");
  EXPECT_LT(exchange.took, callBound);
}

TEST(FlrigTimeouts, ABodyThatDripsPastTheDeadlineIsIncomplete) {
  const Exchange exchange = exchangeWith(
      [](PeerConnection& connection, std::string&) {
        connection.readHttpRequest();
        const std::string response = httpResponse("200 OK", valueResponse("14025000"));
        const std::size_t headerEnd = response.find("\r\n\r\n") + 4;
        connection.send(response.substr(0, headerEnd));
        // Data keeps arriving, but too slowly to finish before the call's deadline, so the body is
        // reported as incomplete rather than unreadable.
        connection.drip(response.substr(headerEnd), 200ms);
      },
      0);
  EXPECT_EQ(exchange.failure, "Incomplete FLrig response.");
  EXPECT_LT(exchange.took, callBound);
}

TEST(FlrigTimeouts, ABodyThatStallsCannotBeRead) {
  const Exchange exchange = exchangeWith(
      [](PeerConnection& connection, std::string&) {
        connection.readHttpRequest();
        const std::string response = httpResponse("200 OK", valueResponse("14025000"));
        // The last ten bytes never come and the connection stays open until the client's own time
        // limit ends the call.
        connection.send(response.substr(0, response.size() - 10));
        connection.waitForClose();
      },
      0);
  EXPECT_EQ(exchange.failure, "Could not read the FLrig response.");
  EXPECT_LT(exchange.took, callBound);
}

}  // namespace
}  // namespace kestrune
