// The Super Check Partial download and installation against an HTTPS server on loopback, with a
// certificate authority made for the test and certificate verification on.
#include "settings_ui/scp_download.h"

#include "child_process.h"
#include "loopback_peer.h"
#include "radio_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t largestList = 16 * 1024 * 1024;
constexpr auto serverStart = 10s;

fs::path makeFolder() {
  char pattern[] = "/tmp/kestrune-scp-XXXXXX";
  return fs::path(::mkdtemp(pattern));
}

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `count` distinct plausible calls, one a line, as the list holds them.
std::string callList(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    list += "W" + std::to_string(i % 10) + static_cast<char>('A' + i / 10 % 26) +
            static_cast<char>('A' + i / 260 % 26) + static_cast<char>('A' + i / 6760 % 26) + "\n";
  }
  return list;
}

std::string padded(std::string list, std::size_t size) {
  list.resize(size, '\n');
  return list;
}

// Two certificate authorities; the server's certificate is signed by the first.
class Authorities {
 public:
  Authorities() : folder(makeFolder()) {
    const std::string f = folder.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    run("openssl req -x509" + ec + " -keyout " + f + "/ca.key -out " + f + "/ca.pem -subj /CN=TestCA");
    run("openssl req -x509" + ec + " -keyout " + f + "/other.key -out " + f +
        "/other.pem -subj /CN=OtherCA");
    run("openssl req" + ec + " -keyout " + f + "/server.key -out " + f +
        "/server.csr -subj /CN=127.0.0.1");
    writeFile(folder / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    run("openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
        "/ca.key -CAcreateserial -days 2 -extfile " + f + "/san.cnf -out " + f + "/server.pem");
  }
  ~Authorities() { fs::remove_all(folder); }

  fs::path folder;
};

class ScpServer {
 public:
  ScpServer(const Authorities& authorities, const std::string& mode, const fs::path& body) {
    process = std::make_unique<ChildProcess>(std::vector<std::string>{
        KESTRUNE_PYTHON3, KESTRUNE_SCP_SERVER, (authorities.folder / "server.pem").string(),
        (authorities.folder / "server.key").string(), mode, body.string()});
    const auto line = process->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(serverStart));
    if (!line || line->rfind("PORT ", 0) != 0) throw std::runtime_error("the HTTPS server did not start");
    port = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
  }

  std::uint16_t port = 0;

 private:
  std::unique_ptr<ChildProcess> process;
};

class ScpDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { authorities = new Authorities; }
  static void TearDownTestSuite() { delete authorities; }

  void SetUp() override {
    data = makeFolder();
    scp = data / "SuperCheckPartial.scp";
    writeFile(scp, oldList);
  }
  void TearDown() override { fs::remove_all(data); }

  // Serves `body` in `mode` and downloads and installs it; the failure text, empty on success.
  std::string update(const std::string& mode, const std::string& body,
                     const std::string& authority = "ca.pem", std::chrono::milliseconds deadline = 120s) {
    writeFile(data / "served", body);
    ScpServer server(*authorities, mode, data / "served");
    fs::remove(data / "served");
    const ScpEndpoint endpoint{"127.0.0.1", server.port, authorities->folder / authority, deadline};
    return failureOf([&] { installScp(downloadScp(endpoint), scp); });
  }

  // Everything in the data folder but the installed list.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path() != scp) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static inline Authorities* authorities = nullptr;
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

TEST_F(ScpDownload, ExactlySixteenMebibytesAreAccepted) {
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
  const FailureCase cases[] = {
      {"not found", "missing", list, "ca.pem", 120s,
       "Super Check Partial returned an unsuccessful HTTP response."},
      {"redirect", "redirect", list, "ca.pem", 120s,
       "Super Check Partial returned an unsuccessful HTTP response."},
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
  for (const FailureCase& c : cases) {
    EXPECT_EQ(update(c.mode, c.body, c.authority, c.deadline), c.message) << c.label;
    EXPECT_EQ(fileBytes(scp), oldList) << c.label;
    EXPECT_TRUE(leftovers().empty()) << c.label;
  }
}

TEST_F(ScpDownload, NobodyListeningFailsAtTheDownload) {
  const ScpEndpoint endpoint{"127.0.0.1", freeLoopbackPort(), authorities->folder / "ca.pem", 5s};
  EXPECT_EQ(failureOf([&] { downloadScp(endpoint); }),
            "Could not download the Super Check Partial file.");
}

TEST_F(ScpDownload, AHostThatCannotFormAnAddressIsRefused) {
  const ScpEndpoint endpoint{"bad host/x", 443, {}, 5s};
  EXPECT_EQ(failureOf([&] { downloadScp(endpoint); }), "Could not connect to Super Check Partial.");
}

TEST_F(ScpDownload, LocalFileFailuresKeepTheOldListAndLeaveNothingBehind) {
  EXPECT_EQ(failureOf([&] { installScp(callList(1000), data / "gone" / "SuperCheckPartial.scp"); }),
            "Could not save the downloaded callsign file.");
  // A folder where the list should be cannot be replaced by a file.
  const fs::path blocked = data / "blocked.scp";
  fs::create_directory(blocked);
  EXPECT_EQ(failureOf([&] { installScp(callList(1000), blocked); }),
            "Could not install the Super Check Partial file.");
  EXPECT_TRUE(fs::is_directory(blocked));
  fs::remove(blocked);
  EXPECT_EQ(fileBytes(scp), oldList);
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

}  // namespace
