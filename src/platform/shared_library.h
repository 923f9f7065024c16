// A shared library loaded at run time by its absolute path.
#pragma once

#include <filesystem>
#include <memory>

namespace kestrune {

class SharedLibrary {
 public:
  // Loads the library at `path` with every symbol resolved now; null when the path is not
  // absolute (the loader's search path is never used) or the library cannot be loaded.
  static std::unique_ptr<SharedLibrary> load(const std::filesystem::path& path);

  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  // Unloads the library unless keepLoaded was called.
  ~SharedLibrary();

  // The address of an exported symbol; null when the library has none by that name.
  void* symbol(const char* name) const;

  // Leaves the library loaded for the rest of the run, so that addresses taken from it stay
  // valid after this object is gone.
  void keepLoaded();

 private:
  explicit SharedLibrary(void* handle);

  void* handle;
  bool kept = false;
};

}  // namespace kestrune
