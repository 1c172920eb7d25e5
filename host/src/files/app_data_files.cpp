#include "app_data_files.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

Error io_error(std::string_view what, const std::error_code& error) {
    return Error{std::string(what) + ": " + os_error_text(error)};
}

// `dir`/`name`, from UTF-8 texts; `name` is a checked bare file name.
Result<fs::path> file_in(const std::string& dir, std::string_view name) {
    Result<fs::path> folder = path_from_utf8(dir);
    if (!folder)
        return folder.failure();
    const Result<fs::path> file = path_from_utf8(name);
    if (!file)
        return file.failure();
    return *folder / *file;
}

std::optional<long long> delay(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value < 100 || value > 86'400'000)
        return std::nullopt;
    return value;
}

// Windows' device names: with or without an extension, in any letter case, they name a device in
// every folder, never a file.
bool is_device_name(std::string_view name) {
    const std::string_view stem = name.substr(0, name.find('.'));
    std::string upper;
    for (const char c : stem)
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

Status check_bare_file_name(std::string_view name) {
    // ":" names a drive or a file's stream on Windows; refused everywhere, as the names are the
    // program's own.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
        is_device_name(name)) {
        return Error{"invalid file name for the data folder: expected a bare file name"};
    }
    return ok_status();
}

Result<std::optional<std::string>> read_app_data_file_head(const std::string& dir, std::string_view name,
                                                           std::size_t max_bytes) {
    if (Status checked = check_bare_file_name(name); !checked)
        return Error{checked.error()};
    const Result<fs::path> found = file_in(dir, name);
    if (!found)
        return found.failure();
    const fs::path& file = *found;
    std::error_code error;
    if (!fs::exists(file, error)) {
        if (error)
            return io_error("cannot look at " + path_to_utf8(file), error);
        return std::optional<std::string>();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error{"cannot read " + path_to_utf8(file)};
    std::string head(max_bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(max_bytes));
    if (in.bad())
        return Error{"cannot read " + path_to_utf8(file)};
    head.resize(static_cast<std::size_t>(in.gcount()));
    return std::optional<std::string>(std::move(head));
}

Status write_app_data_file(const std::string& dir, std::string_view name, std::string_view contents,
                           std::optional<std::string_view> keep_previous_as) {
    if (Status checked = check_bare_file_name(name); !checked)
        return checked;
    if (keep_previous_as) {
        if (Status checked = check_bare_file_name(*keep_previous_as); !checked)
            return checked;
    }
    const Result<fs::path> found = file_in(dir, name);
    if (!found)
        return found.failure();
    const fs::path& target = *found;
    if (Status folders = create_parent_directories(target); !folders)
        return folders;
    if (keep_previous_as && *keep_previous_as != name) {
        const Result<fs::path> previous = file_in(dir, *keep_previous_as);
        if (!previous)
            return previous.failure();
        std::error_code error;
        if (fs::exists(target, error)) {
            fs::rename(target, *previous, error);
            if (error)
                return io_error("cannot keep the previous file", error);
        } else if (error) {
            return io_error("cannot look at the previous file", error);
        }
    }
    return replace_file_contents(target, contents);
}

AutoBackupTimers parse_auto_backup_timers(std::string_view setting) {
    const std::size_t comma = setting.find(',');
    if (comma == std::string_view::npos)
        return {};
    const auto first = delay(setting.substr(0, comma));
    const auto every = delay(setting.substr(comma + 1));
    if (!first || !every)
        return {};
    return {*first, *every};
}

}  // namespace kovrel
