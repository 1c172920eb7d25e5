// Files of the per-user data folder, reached by bare file names only: the automatic backup and the
// file it replaced. The page names a file; the folder is the host's own, so no path the page
// gives can lead anywhere else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kovrel {

// A bare file name: not empty, not "." or "..", without "/", "\", ":" or NUL, and not one of
// Windows' device names ("nul", "CON", "com1.txt", …).
Status check_bare_file_name(std::string_view name);

// The first `max_bytes` bytes of `dir`/`name`, or nothing when there is no such file.
Result<std::optional<std::string>> read_app_data_file_head(const std::string& dir, std::string_view name,
                                                           std::size_t max_bytes);

// Creates `dir` when missing, then replaces `dir`/`name` atomically with `contents`. With
// `keep_previous_as`, an existing `dir`/`name` is first renamed to `dir`/`keep_previous_as`
// (replacing what was there), so the file replaced stays on disk.
Status write_app_data_file(const std::string& dir, std::string_view name, std::string_view contents,
                           std::optional<std::string_view> keep_previous_as);

// The automatic backup's delays: 60 s after start, then every 20 minutes.
struct AutoBackupTimers {
    long long first_ms = 60'000;
    long long every_ms = 1'200'000;
};

// For end-to-end tests only: "<first ms>,<every ms>", each a whole number from 100 to 86400000.
// Anything else gives the normal delays.
AutoBackupTimers parse_auto_backup_timers(std::string_view setting);

}  // namespace kovrel
