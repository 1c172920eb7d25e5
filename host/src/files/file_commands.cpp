/*
 * Turns a UTF-8 path and the given contents into one whole-file replacement and hands back the
 * first failure met; only the text command prepares the parent folders.
 */
#include "file_commands.hpp"

#include <filesystem>

#include "base64.hpp"
#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel {

Status write_text_file(std::string_view path, std::string_view contents) {
    const Result<std::filesystem::path> target = path_from_utf8(path);
    if (!target)
        return target.failure();
    if (Status folders = create_parent_directories(*target); !folders)
        return folders;
    return replace_file_contents(*target, contents);
}

Status write_base64_file(std::string_view path, std::string_view data_base64) {
    // Decoded before the path is even converted, so a bad text ends here with the old file intact.
    const Result<std::string> bytes = decode_base64_strict(data_base64);
    if (!bytes)
        return bytes.failure();
    const Result<std::filesystem::path> target = path_from_utf8(path);
    if (!target)
        return target.failure();
    return replace_file_contents(*target, *bytes);
}

}  // namespace kovrel
