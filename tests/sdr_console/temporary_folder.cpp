/*
 * Owns a scratch folder under the system temporary folder, deleted with its contents on
 * destruction, and copies files into folders under new names.
 */
#include "temporary_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace kestrune {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-sdr-XXXXXX").string();
  // mkdtemp replaces the trailing six X characters in place, so pattern then holds the created
  // name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::filesystem::path copyAs(const std::filesystem::path& file, const std::filesystem::path& folder,
                             const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / name;
  // copy_file with default options fails on an existing target, so any old file is removed first.
  std::filesystem::remove(target);
  std::filesystem::copy_file(file, target);
  return target;
}

}  // namespace kestrune
