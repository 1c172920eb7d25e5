/*
 * Reads and replaces the automatic backup's files in one folder, and parses the setting with the
 * backup's delays. Both file functions check every given name against a narrow pattern before
 * joining it to the folder, so no separator or ".." reaches the join. When a previous file is to
 * be kept, the write goes through a staged file and two renames, and each failing step undoes what
 * came before it as far as it can.
 */
#include "app_data_files.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Appended to a file's name while its new contents are written.
constexpr std::string_view kStagedSuffix = ".writing";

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

// Reads a whole number from 100 to 86,400,000, which in milliseconds is one day.
std::optional<long long> delay(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets the error, while the end check refuses trailing text such as "500ms". Leading
    // spaces and a plus sign are refused as well.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value < 100 || value > 86'400'000)
        return std::nullopt;
    return value;
}

}  // namespace

Status check_app_data_file_name(std::string_view name) {
    constexpr std::string_view kStart = "Kovrel-auto-backup";
    constexpr std::string_view kEnd = ".kovrel";
    constexpr std::size_t kMaxLength = 100;
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    };
    // The fixed start and end take 18 and 7 characters, so the middle may have 0 to 75. The last
    // size test keeps the subtraction below from wrapping if these texts are changed.
    if (name.size() <= kMaxLength && name.starts_with(kStart) && name.ends_with(kEnd) &&
        name.size() >= kStart.size() + kEnd.size()) {
        const std::string_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
        if (std::all_of(middle.begin(), middle.end(), plain))
            return ok_status();
    }
    return Error{"invalid file name for the data folder: only the automatic backup's files"};
}

Result<std::optional<std::string>> read_app_data_file_head(const std::string& dir, std::string_view name,
                                                           std::size_t max_bytes) {
    if (Status checked = check_app_data_file_name(name); !checked)
        return Error{checked.error()};
    const Result<fs::path> found = file_in(dir, name);
    if (!found)
        return found.failure();
    const fs::path& file = *found;
    std::error_code error;
    // A missing file and a failed look both give false; only the failed look sets `error`, so "no
    // file" is reported as an empty optional and not as a failure.
    if (!fs::exists(file, error)) {
        if (error)
            return io_error("cannot look at " + path_to_utf8(file), error);
        return std::optional<std::string>();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error{"cannot read " + path_to_utf8(file)};
    // The whole limit is allocated up front, whatever the file's size.
    std::string head(max_bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(max_bytes));
    // A file shorter than the limit sets the stream's end and fail flags but not bad(), so it is
    // no error. With a limit of 64, a 10-byte file gives 10 bytes after the resize.
    if (in.bad())
        return Error{"cannot read " + path_to_utf8(file)};
    head.resize(static_cast<std::size_t>(in.gcount()));
    return std::optional<std::string>(std::move(head));
}

Status write_app_data_file(const std::string& dir, std::string_view name, std::string_view contents,
                           std::optional<std::string_view> keep_previous_as) {
    if (Status checked = check_app_data_file_name(name); !checked)
        return checked;
    if (keep_previous_as) {
        if (Status checked = check_app_data_file_name(*keep_previous_as); !checked)
            return checked;
    }
    const Result<fs::path> found = file_in(dir, name);
    if (!found)
        return found.failure();
    const fs::path& target = *found;
    // Both ways of writing below need the folder, which may not exist before the first backup.
    if (Status folders = create_parent_directories(target); !folders)
        return folders;
    // Keeping the file under its own name would mean moving it onto itself, so this case is a
    // plain replacement.
    if (!keep_previous_as || *keep_previous_as == name)
        return replace_file_contents(target, contents);

    // The new file is written whole and flushed first, under a name the page cannot give; only
    // then is the file it replaces moved aside and the new one put in its place. A write that fails
    // (a full disk) leaves both files as they were.
    const Result<fs::path> previous = file_in(dir, *keep_previous_as);
    if (!previous)
        return previous.failure();
    fs::path staged = target;
    // The name now ends in ".writing", which the name check refuses. It stays in the target's
    // folder, so the later rename does not have to cross file systems.
    staged += kStagedSuffix;
    std::error_code ignored;
    if (Status written = replace_file_contents(staged, contents); !written) {
        // Cleanup reports into `ignored`, so the caller gets the error that stopped the write.
        fs::remove(staged, ignored);
        return written;
    }
    std::error_code error;
    const bool had_target = fs::exists(target, error);
    if (error) {
        fs::remove(staged, ignored);
        return io_error("cannot look at the previous file", error);
    }
    if (had_target) {
        // The rename overwrites an older file of that name, so one earlier backup is kept per
        // name. With no target yet, this step is skipped and the older file stays.
        fs::rename(target, *previous, error);
        if (error) {
            fs::remove(staged, ignored);
            return io_error("cannot keep the previous file", error);
        }
    }
    // If a previous file was moved aside, nothing bears the target's name until this rename
    // succeeds, which is why a failure moves it back.
    fs::rename(staged, target, error);
    if (error) {
        // Put the file back where the page looks for it; the new text is lost either way.
        if (had_target)
            fs::rename(*previous, target, ignored);
        fs::remove(staged, ignored);
        return io_error("cannot put the new file in place", error);
    }
    return ok_status();
}

// "500,60000" gives a first delay of 500 and a repeat of 60000. One bad half discards both and
// gives the default timers; so does a second comma, since it ends up in the second number's text.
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
