/*
 * Sets up a headless wxWidgets base library once for the whole test program, through a gtest
 * global environment. SetUp makes a private temporary folder, points HOME and XDG_DATA_HOME at it,
 * initialises the toolkit and sends every log message and failed assertion into one shared list of
 * reports. Tests take that list with takeToolkitReports and get new numbered folders below the
 * home from freshFolder. TearDown uninitialises the toolkit and removes the whole home, so folders
 * made by tests need no clean-up of their own.
 */
#include "toolkit_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

namespace kestrune {
namespace {

// Held by both writers and the taker, so log calls and assertions from another thread cannot
// append while a test takes the list.
std::mutex reportsMutex;
std::vector<std::string> reports;

void addReport(std::string report) {
  const std::lock_guard lock(reportsMutex);
  reports.push_back(std::move(report));
}

class CapturingLog : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& message) override {
    addReport("log: " + std::string(message.utf8_str()));
  }
};

void captureAssert(const wxString& file, int line, const wxString& function,
                   const wxString& condition, const wxString& message) {
  addReport("assert: " + std::string(file.utf8_str()) + ":" + std::to_string(line) + " " +
            std::string(function.utf8_str()) + " " + std::string(condition.utf8_str()) + " " +
            std::string(message.utf8_str()));
}

std::filesystem::path home;
int folderCount = 0;

class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrune-settings-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the folder it created; a null
    // result fails the setup.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ASSERT_TRUE(wxInitialize());
    // SetActiveTarget hands back the previous target, which the caller must delete.
    delete wxLog::SetActiveTarget(new CapturingLog);
    // The highest level and verbose mode let even verbose messages reach the capture.
    wxLog::SetLogLevel(wxLOG_Max);
    wxLog::SetVerbose(true);
    wxSetAssertHandler(captureAssert);
  }

  void TearDown() override {
    wxUninitialize();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace

std::vector<std::string> takeToolkitReports() {
  // Flushing first pushes any buffered log messages into the list before it is taken.
  wxLog::FlushActive();
  const std::lock_guard lock(reportsMutex);
  return std::exchange(reports, {});
}

const std::filesystem::path& temporaryHome() { return home; }

std::filesystem::path freshFolder() {
  // The counter only grows, so the first call gives home/case-1 and the next home/case-2.
  auto folder = home / ("case-" + std::to_string(++folderCount));
  std::filesystem::create_directories(folder);
  return folder;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestrune
