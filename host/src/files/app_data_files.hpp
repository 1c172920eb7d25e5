// Files of the per-user data folder that the page may read and write: the automatic backup and the
// copy it keeps of the one it replaced, nothing else. The folder also holds the program's own files
// (the lock, the activation socket, the web view's storage); the page names a file, the host joins
// it to its own folder, and only names made like the backup's are taken, so no name the page gives
// can reach another file of the folder, or lead out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kovrel {

// The names of the automatic backup's files: "Kovrel-auto-backup", then letters, digits, "-" or
// "_" (none for the backup itself, "-previous" for the copy it keeps), then ".kovrel"; at most 100
// characters.
Status check_app_data_file_name(std::string_view name);

// The first `max_bytes` bytes of `dir`/`name`, or nothing when there is no such file.
Result<std::optional<std::string>> read_app_data_file_head(const std::string& dir, std::string_view name,
                                                           std::size_t max_bytes);

// Creates `dir` when missing, then replaces `dir`/`name` atomically with `contents`. With
// `keep_previous_as`, the new contents are first written whole and flushed beside the file (as
// `name` + ".writing"), then an existing `dir`/`name` is renamed to `dir`/`keep_previous_as`
// (replacing what was there), so the file replaced stays on disk, and the new file takes its name.
// On any failure both files are left as they were.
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
