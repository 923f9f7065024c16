// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>

namespace kestrune {

class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return folder; }

 private:
  std::filesystem::path folder;
};

// Copies `file` to `folder`/`name` as a new file (never rewriting a file in place, which would
// corrupt a library that is loaded from there); returns the new path.
std::filesystem::path copyAs(const std::filesystem::path& file, const std::filesystem::path& folder,
                             const std::string& name);

}  // namespace kestrune
