// A headless toolkit for the settings tests: the base library initialised once, HOME and
// XDG_DATA_HOME pointed at a private temporary folder, and every log message and failed
// toolkit assertion captured instead of printed or shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

// The messages and assertions captured since the last call, emptied by the call.
std::vector<std::string> takeToolkitReports();

// The temporary folder that HOME points at; removed when the test program ends.
const std::filesystem::path& temporaryHome();

// A new empty folder below the temporary home.
std::filesystem::path freshFolder();

// The bytes of a file; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kestrune
