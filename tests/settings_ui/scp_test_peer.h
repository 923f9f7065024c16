// The Super Check Partial server as the tests see it: an HTTPS server on loopback (Python's, with
// certificates made for the run by openssl) that serves a body in one of several ways.
#pragma once

#include "child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrune::test {

// A fresh folder under /tmp.
std::filesystem::path makeScratchFolder();
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string fileBytes(const std::filesystem::path& path);

// `count` distinct plausible calls, one a line, as the list holds them.
std::string callList(std::size_t count);
// `list` made exactly `size` bytes long with empty lines.
std::string padded(std::string list, std::size_t size);

// Two certificate authorities in a scratch folder, "ca.pem" and "other.pem", each with a server
// certificate for 127.0.0.1 that it signed ("server.pem" and "other-server.pem").
class TestAuthorities {
 public:
  TestAuthorities();
  ~TestAuthorities();
  TestAuthorities(const TestAuthorities&) = delete;
  TestAuthorities& operator=(const TestAuthorities&) = delete;

  const std::filesystem::path& folder() const { return root; }

 private:
  std::filesystem::path root;
};

// Serves `body` for GET /MASTER.SCP in `mode`: "ok", "missing" (404), "drop" (half the announced
// body, then closed), "trickle" (one byte a second), "redirect" (two redirects to HTTPS addresses
// of the same server, then the body), "redirect-to-http" (a redirect to a plain HTTP server that
// serves the body), "redirect-to-untrusted" (a redirect to an HTTPS server whose certificate the
// other authority signed, serving the body) or "redirect-loop" (a redirect to itself).
class ScpTestServer {
 public:
  ScpTestServer(const TestAuthorities& authorities, const std::string& mode,
                const std::string& body);
  ~ScpTestServer();
  ScpTestServer(const ScpTestServer&) = delete;
  ScpTestServer& operator=(const ScpTestServer&) = delete;

  std::uint16_t port() const { return listenPort; }

 private:
  std::filesystem::path bodyFolder;
  std::uint16_t listenPort = 0;
  std::unique_ptr<ChildProcess> process;
};

}  // namespace kestrune::test
