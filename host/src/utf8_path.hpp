// Paths as the page, the host's texts and its logs carry them: UTF-8 text.
//
// std::filesystem::path made from a plain std::string, or read back with string(), goes through
// the system's narrow code page, which on Windows is the ANSI code page: Arabic folder and file
// names would be broken there. These two go through char8_t, which is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kovrel {

// The path named by the UTF-8 text `text`. Fails when the system cannot take the text as a path
// (on Windows: text that is not UTF-8).
Result<std::filesystem::path> path_from_utf8(std::string_view text);

// The path as UTF-8 text.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kovrel
