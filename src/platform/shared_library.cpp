/*
 * Wraps a dlopen handle that is closed when the object is destroyed, unless keepLoaded was called
 * first.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace kestrune {

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::filesystem::path& path) {
  // Relative paths are refused, so dlopen never searches the library paths.
  if (!path.is_absolute()) return nullptr;
  // RTLD_NOW makes unresolved symbols fail the load here rather than at first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::SharedLibrary(void* handle) : handle(handle) {}

SharedLibrary::~SharedLibrary() {
  if (!kept) dlclose(handle);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle, name); }

// After this, the library stays mapped past destruction, so pointers taken from symbol remain
// usable.
void SharedLibrary::keepLoaded() { kept = true; }

}  // namespace kestrune
