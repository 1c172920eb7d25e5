// Platform service: writing files (the file commands, the dialog log). Each platform has its own
// implementation: POSIX in linux/posix_files.cpp, Win32 in windows/win_files.cpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "result.hpp"

namespace kovrel {

// The operating system's description of `error_number` followed by " (os error N)",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The same for an error that a standard library call reported: its own description when it is not
// an operating-system error number.
std::string os_error_text(const std::error_code& error);

// Creates the folder that holds `file` and every missing folder above it.
Status create_parent_directories(const std::filesystem::path& file);

// Replaces the file at `target` with exactly `bytes`, atomically: the bytes go to a new file in the
// same folder, which is flushed to disk and then renamed over the target. Readers see either the
// old file or the complete new one; on any failure the temporary file is removed and the old file
// stays as it was. A new file gets the usual permissions (0666 less the umask), a replaced one
// keeps its own. A symbolic link at `target` is followed, so the file it names is replaced. Missing
// folders are not created.
Status replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

// Appends `bytes` to `file` (created when missing) in one write, so that lines appended by
// several writers never interleave.
Status append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kovrel
