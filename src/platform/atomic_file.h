// Replacing a file in one step: readers see the old file or the whole new one, never a part.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace kestrune {

// The two steps of a replacement that decide its outcome, as the system calls they make: each
// returns what the call returns, -1 with errno set on failure. An empty one is the system's own
// call; tests put a fault in its place.
struct FileReplacementCalls {
  // mkostemp on the pattern (it ends in XXXXXX), with the descriptor closed on exec.
  std::function<int(char* pattern)> create;
  // rename of the written and synced new file over the target.
  std::function<int(const char* from, const char* to)> rename;
};

// The file mode a replacement gives its new file unless told otherwise.
inline constexpr mode_t ownerOnlyFileMode = 0600;

// Writes `bytes` to a new file beside `target`, syncs it to disk and renames it over `target`, so
// that `target` holds the old bytes or the new ones at every moment, also across a crash. The new
// file is named after the target ("<name>.new-" and six letters or digits); it is created for its
// owner alone and takes `mode` before anything is written. First the new files that earlier
// replacements of `target` left behind, when their process ended before the rename, are removed:
// only the current user's regular files of that exact name pattern that no replacement is still
// writing (each holds its new file locked from its creation until after its rename). An empty
// result when the target was replaced; otherwise the reason, `target` is untouched and the new
// file is removed.
[[nodiscard]] std::error_code replaceFileAtomically(const std::filesystem::path& target,
                                                    std::string_view bytes,
                                                    mode_t mode = ownerOnlyFileMode,
                                                    const FileReplacementCalls& calls = {});

}  // namespace kestrune
