#include "file_commands.hpp"

#include <filesystem>

#include "base64.hpp"
#include "platform/files.hpp"

namespace kovrel {

Status write_text_file(std::string_view path, std::string_view contents) {
    const std::filesystem::path target(path);
    if (Status folders = create_parent_directories(target); !folders)
        return folders;
    return replace_file_contents(target, contents);
}

Status write_base64_file(std::string_view path, std::string_view data_base64) {
    const Result<std::string> bytes = decode_base64_strict(data_base64);
    if (!bytes)
        return bytes.failure();
    return replace_file_contents(std::filesystem::path(path), *bytes);
}

}  // namespace kovrel
