/*
 * Builds the fixtures the Super Check Partial tests share: scratch folders under /tmp, whole-file
 * reads and writes, synthetic call lists, two certificate authorities made with openssl, and a
 * Python HTTPS server run as a child process. TestAuthorities runs openssl to make both
 * authorities and the server certificate each one signs. ScpTestServer writes the body into its
 * own scratch folder and starts the server with the authorities' folder, the mode and that file.
 * It then takes the listening port from the first line the server prints.
 */
#include "scp_test_peer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

constexpr auto serverStart = std::chrono::milliseconds(10000);

void run(const std::string& command) {
  // Output is discarded; a nonzero exit status throws an exception that names the command.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

}  // namespace

fs::path makeScratchFolder() {
  char pattern[] = "/tmp/kestrune-scp-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("could not make a scratch folder");
  return fs::path(pattern);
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

std::string callList(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    // The digit comes from i % 10, then three letters from successive base-26 digits of i / 10; i
    // = 13 gives W3BAA, and lists stay distinct up to 175,760 calls.
    list += "W" + std::to_string(i % 10) + static_cast<char>('A' + i / 10 % 26) +
            static_cast<char>('A' + i / 260 % 26) + static_cast<char>('A' + i / 6760 % 26) + "\n";
  }
  return list;
}

std::string padded(std::string list, std::size_t size) {
  // resize pads with newlines, or cuts the list if it is already longer.
  list.resize(size, '\n');
  return list;
}

TestAuthorities::TestAuthorities() : root(makeScratchFolder()) {
  const std::string f = root.string();
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
  run("openssl req -x509" + ec + " -keyout " + f + "/ca.key -out " + f +
      "/ca.pem -subj /CN=TestCA");
  run("openssl req -x509" + ec + " -keyout " + f + "/other.key -out " + f +
      "/other.pem -subj /CN=OtherCA");
  // The subjectAltName lets the server certificates match the address 127.0.0.1.
  writeFile(root / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
  for (const std::string authority : {"ca", "other"}) {
    const std::string server = authority == "ca" ? "server" : "other-server";
    run("openssl req" + ec + " -keyout " + f + "/" + server + ".key -out " + f + "/" + server +
        ".csr -subj /CN=127.0.0.1");
    run("openssl x509 -req -in " + f + "/" + server + ".csr -CA " + f + "/" + authority +
        ".pem -CAkey " + f + "/" + authority + ".key -CAcreateserial -days 2 -extfile " + f +
        "/san.cnf -out " + f + "/" + server + ".pem");
  }
}

TestAuthorities::~TestAuthorities() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

ScpTestServer::ScpTestServer(const TestAuthorities& authorities, const std::string& mode,
                             const std::string& body)
    : bodyFolder(makeScratchFolder()) {
  writeFile(bodyFolder / "served", body);
  process = std::make_unique<ChildProcess>(
      std::vector<std::string>{KESTRUNE_PYTHON3, KESTRUNE_SCP_SERVER, authorities.folder().string(),
                               mode, (bodyFolder / "served").string()});
  // Waits up to ten seconds for a first line of the form PORT n.
  const auto line = process->readLine(serverStart);
  if (!line || line->rfind("PORT ", 0) != 0)
    throw std::runtime_error("the HTTPS server did not start");
  // substr(5) drops the "PORT " prefix.
  listenPort = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

ScpTestServer::~ScpTestServer() {
  std::error_code ignored;
  fs::remove_all(bodyFolder, ignored);
}

}  // namespace kestrune::test
