/*
 * Converts paths to and from UTF-8 through char8_t strings, so the system's narrow encoding plays
 * no part.
 */
#include "utf8_path.hpp"

#include <exception>

namespace kovrel {

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
    try {
        return std::filesystem::path(
            std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        return Error{"invalid path: the text is not UTF-8"};
    }
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    // Copied unit by unit, because a std::u8string does not convert to std::string.
    return std::string(text.begin(), text.end());
}

}  // namespace kovrel
