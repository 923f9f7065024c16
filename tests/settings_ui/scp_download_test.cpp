// The Super Check Partial download and installation against an HTTPS server on loopback, with a
// certificate authority made for the test and certificate verification on.
#include "settings_ui/scp_download.h"

#include "loopback_peer.h"
#include "radio_test_support.h"
#include "scp_test_peer.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace kestrune::test;

// 16 × 1024 × 1024 = 16,777,216 bytes; a list of exactly this size is installed, and one byte more
// is refused.
constexpr std::size_t largestList = 16 * 1024 * 1024;

class ScpDownload : public ::testing::Test {
 protected:
  // The authorities are made once for the suite and shared by every test; TearDownTestSuite
  // deletes them and their folder after the last one.
  static void SetUpTestSuite() { authorities = new TestAuthorities; }
  static void TearDownTestSuite() { delete authorities; }

  void SetUp() override {
    // Each test starts in a fresh folder with a 1200-call list already installed, so every failure
    // can be checked to leave that exact list.
    data = makeScratchFolder();
    scp = data / "SuperCheckPartial.scp";
    writeFile(scp, oldList);
  }
  void TearDown() override { fs::remove_all(data); }

  // Serves `body` in `mode` and downloads and installs it; the failure text, empty on success.
  std::string update(const std::string& mode, const std::string& body,
                     const std::string& authority = "ca.pem",
                     std::chrono::milliseconds deadline = 120s) {
    // The server lives only for this call; the endpoint verifies it against the chosen authority
    // file within `deadline`.
    ScpTestServer server(*authorities, mode, body);
    const ScpEndpoint endpoint{"127.0.0.1", server.port(), authorities->folder() / authority,
                               deadline};
    // installScp runs only on what downloadScp returned, so a download failure skips installation;
    // failureOf gives the text of whichever step failed.
    return failureOf([&] { installScp(downloadScp(endpoint), scp); });
  }

  // Everything in the data folder but the installed list.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
      // Anything but the list itself, such as a temporary file left by an install, shows up here.
      if (entry.path() != scp) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static inline TestAuthorities* authorities = nullptr;
  // 1200 calls differ from the 1000 in each fresh list, so the file's content tells a replaced
  // list from a kept one.
  const std::string oldList = callList(1200);
  fs::path data;
  fs::path scp;
};

TEST_F(ScpDownload, CompleteListReplacesTheOldOne) {
  const std::string fresh = callList(1000);
  EXPECT_EQ(update("ok", fresh), "");
  EXPECT_EQ(fileBytes(scp), fresh);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScpDownload, RedirectsToHttpsAddressesAreFollowed) {
  const std::string fresh = callList(1000);
  EXPECT_EQ(update("redirect", fresh), "");
  EXPECT_EQ(fileBytes(scp), fresh) << "only the last answer's body is the list";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScpDownload, ExactlySixteenMebibytesAreAccepted) {
  // A complete list padded with empty lines to exactly largestList bytes.
  const std::string fresh = padded(callList(1000), largestList);
  EXPECT_EQ(update("ok", fresh), "");
  EXPECT_EQ(fs::file_size(scp), largestList);
  EXPECT_TRUE(leftovers().empty());
}

struct FailureCase {
  const char* label;
  const char* mode;
  std::string body;
  const char* authority;
  std::chrono::milliseconds deadline;
  const char* message;
};

TEST_F(ScpDownload, EveryFailureKeepsTheOldListAndLeavesNothingBehind) {
  const std::string list = callList(1000);
  // 999 calls are refused while 1000 are accepted; a page with a few call-like words counts as an
  // incomplete list and one with none as unreadable; the trickle case gets 1.5 s, far too little
  // at one byte a second.
  const FailureCase cases[] = {
      {"not found", "missing", list, "ca.pem", 120s,
       "Super Check Partial returned an unsuccessful HTTP response."},
      {"redirect to plain HTTP", "redirect-to-http", list, "ca.pem", 120s,
       "Super Check Partial redirected the download to an address without HTTPS; it was not "
       "followed."},
      {"redirect to a certificate of another authority", "redirect-to-untrusted", list, "ca.pem",
       120s, "Could not download the Super Check Partial file."},
      {"redirect loop", "redirect-loop", list, "ca.pem", 120s,
       "Super Check Partial redirected the download too many times."},
      {"999 calls", "ok", callList(999), "ca.pem", 120s,
       "The download did not contain a complete Super Check Partial list."},
      {"web page with a few call-like words", "ok",
       "<html>\nW1AW\nK1ABC\n<body>Maintenance</body>\n</html>\n", "ca.pem", 120s,
       "The download did not contain a complete Super Check Partial list."},
      {"web page without calls", "ok", "<html><body>Maintenance</body></html>\n", "ca.pem", 120s,
       "The selected database contains no readable callsigns."},
      {"one byte over 16 MiB", "ok", padded(list, largestList + 1), "ca.pem", 120s,
       "The downloaded file is too large."},
      {"dropped mid-body", "drop", list, "ca.pem", 120s,
       "The Super Check Partial download was interrupted."},
      {"certificate of another authority", "ok", list, "other.pem", 120s,
       "Could not download the Super Check Partial file."},
      {"one byte a second", "trickle", list, "ca.pem", 1500ms,
       "The Super Check Partial download was interrupted."},
  };
  // Every case brings up a new server but reuses the same folder, so the checks also show that
  // earlier cases left nothing behind.
  for (const FailureCase& c : cases) {
    EXPECT_EQ(update(c.mode, c.body, c.authority, c.deadline), c.message) << c.label;
    EXPECT_EQ(fileBytes(scp), oldList) << c.label;
    EXPECT_TRUE(leftovers().empty()) << c.label;
  }
}

TEST_F(ScpDownload, NobodyListeningFailsAtTheDownload) {
  // The test relies on nothing listening at the port freeLoopbackPort gives.
  const ScpEndpoint endpoint{"127.0.0.1", freeLoopbackPort(), authorities->folder() / "ca.pem", 5s};
  EXPECT_EQ(failureOf([&] { downloadScp(endpoint); }),
            "Could not download the Super Check Partial file.");
}

TEST_F(ScpDownload, AHostThatCannotFormAnAddressIsRefused) {
  // A host with a space and a slash, with no authority file, is refused before any download.
  const ScpEndpoint endpoint{"bad host/x", 443, {}, 5s};
  EXPECT_EQ(failureOf([&] { downloadScp(endpoint); }), "Could not connect to Super Check Partial.");
}

TEST_F(ScpDownload, LocalFileFailuresKeepTheOldListAndLeaveNothingBehind) {
  // The folder "gone" does not exist, so saving fails.
  EXPECT_EQ(failureOf([&] { installScp(callList(1000), data / "gone" / "SuperCheckPartial.scp"); }),
            "Could not save the downloaded callsign file.");
  // A folder where the list should be cannot be replaced by a file.
  const fs::path blocked = data / "blocked.scp";
  fs::create_directory(blocked);
  EXPECT_EQ(failureOf([&] { installScp(callList(1000), blocked); }),
            "Could not install the Super Check Partial file.");
  EXPECT_TRUE(fs::is_directory(blocked));
  // The blocking folder is removed so that leftovers reports only what the installs may have left.
  fs::remove(blocked);
  EXPECT_EQ(fileBytes(scp), oldList);
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

}  // namespace
}  // namespace kestrune
