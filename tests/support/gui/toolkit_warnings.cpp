/*
 * Installs a GLib structured log writer for the process. It records each error, critical and
 * warning as "domain: message" in a shared list, then still prints it through the default writer.
 * Each ToolkitWarnings object notes the list's length when it is built, and messages() returns
 * only the entries added after that.
 */
#include "toolkit_warnings.h"

#include <glib.h>

#include <mutex>

namespace kestrune::test {
namespace {

constexpr int recordedLevels = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;

std::mutex logged;
std::vector<std::string> warnings;

GLogWriterOutput recordAndWrite(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer user) {
  if ((level & recordedLevels) != 0) {
    std::string domain;
    std::string message;
    // A field with a non-negative length is binary, so it is skipped; a missing domain or message
    // stays empty.
    for (gsize i = 0; i < count; ++i) {
      // A length of -1 marks a NUL-terminated text.
      if (fields[i].length >= 0) continue;
      const std::string key = fields[i].key;
      const char* text = static_cast<const char*>(fields[i].value);
      if (key == "GLIB_DOMAIN") domain = text;
      if (key == "MESSAGE") message = text;
    }
    // GLib may log from any thread, so the list is guarded by a lock.
    const std::lock_guard lock(logged);
    warnings.push_back(domain + ": " + message);
  }
  return g_log_writer_default(level, fields, count, user);
}

}  // namespace

ToolkitWarnings::ToolkitWarnings() {
  static std::once_flag installed;
  // GLib accepts the writer only once per process, so later objects reuse the one already
  // installed.
  std::call_once(installed, [] { g_log_set_writer_func(recordAndWrite, nullptr, nullptr); });
  const std::lock_guard lock(logged);
  // Earlier warnings stay in the list; this index hides them from this object.
  first = warnings.size();
}

std::vector<std::string> ToolkitWarnings::messages() const {
  const std::lock_guard lock(logged);
  return {warnings.begin() + static_cast<std::ptrdiff_t>(first), warnings.end()};
}

}  // namespace kestrune::test
