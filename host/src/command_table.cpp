/*
 * Runs the page's commands by name: checks the shape of the arguments, then hands over to the file
 * functions, the timers or the source of the "about" facts. Every call first discards stale
 * unfinished writes, then tries `about`, the app-data commands and finally the table of plain
 * commands. App-data contents may come in several parts, which are held in `parts_` under the
 * file's name until the last one arrives and the whole is written at once.
 */
#include "command_table.hpp"

#include <array>
#include <optional>
#include <string>

#include "base64.hpp"
#include "files/file_commands.hpp"

namespace kovrel {
namespace {

// Reads the string argument `name` of `command` from `args`.
Result<std::string_view> string_argument(std::string_view command, const Value& args,
                                         std::string_view name) {
    const Value* value = args.member(name);
    if (value == nullptr) {
        return Error{"missing argument `" + std::string(name) + "` for command `" +
                     std::string(command) + "`"};
    }
    const std::string* text = value->as_string();
    if (text == nullptr) {
        return Error{"invalid argument `" + std::string(name) + "` for command `" +
                     std::string(command) + "`: expected a string, got " + describe(value)};
    }
    // Points into `args`, so the view is good only while the caller keeps that value alive.
    return std::string_view(*text);
}

// A success carries no value of its own, so the page receives null for it.
Result<Value> reply(const Status& status) {
    if (!status)
        return status.failure();
    return Value(nullptr);
}

Result<Value> run_write_text_file(std::string_view command, const Value& args) {
    const auto path = string_argument(command, args, "path");
    if (!path)
        return path.failure();
    const auto contents = string_argument(command, args, "contents");
    if (!contents)
        return contents.failure();
    return reply(write_text_file(*path, *contents));
}

Result<Value> run_write_base64_file(std::string_view command, const Value& args) {
    const auto path = string_argument(command, args, "path");
    if (!path)
        return path.failure();
    const auto data = string_argument(command, args, "dataBase64");
    if (!data)
        return data.failure();
    return reply(write_base64_file(*path, *data));
}

// The handler is given the command's name as well, so that its argument errors can mention it.
struct Command {
    std::string_view name;
    Result<Value> (*run)(std::string_view command, const Value& args);
};

// These take their target path from the arguments and need nothing of the table's state, so plain
// functions serve them.
constexpr std::array<Command, 2> kCommands{{
    {"write_text_file", &run_write_text_file},
    {"write_base64_file", &run_write_base64_file},
}};

// The commands below depend on members of the table, such as the data folder or the timers, and
// are therefore matched by name in `invoke` instead of through `kCommands`.
constexpr std::string_view kReadHead = "read_app_data_file_head";
constexpr std::string_view kWriteAppData = "write_app_data_file";
constexpr std::string_view kTimers = "auto_backup_timers";
constexpr std::string_view kAbout = "about";
// The error text for `maxBytes` spells this number out, so the two have to change together.
constexpr std::size_t kMaxHeadBytes = 65536;

// The size follows `kCommands` but the names are listed by hand: a command added there must be
// added here too, or the last entry is an empty name.
constexpr std::array<std::string_view, kCommands.size() + 4> kNames{
    kCommands[0].name, kCommands[1].name, kReadHead, kWriteAppData, kTimers, kAbout};

}  // namespace

// Expects one of the three app-data names; whatever is neither the timers nor the head read is
// handled as a write. The timers come first because they need no data folder and no file name,
// while the other two need both.
Result<Value> CommandTable::invoke_app_data(std::string_view name, const Value& args) const {
    if (name == kTimers) {
        return Value(Value::Object{{"firstMs", Value(static_cast<double>(timers_.first_ms))},
                                   {"everyMs", Value(static_cast<double>(timers_.every_ms))}});
    }
    if (app_data_dir_.empty())
        return Error{"command `" + std::string(name) + "`: no data folder"};
    const auto file = string_argument(name, args, "name");
    if (!file)
        return Error{file.error()};
    // Checked before anything is gathered under the name.
    if (Status checked = check_app_data_file_name(*file); !checked)
        return Error{"command `" + std::string(name) + "`: " + checked.error()};
    if (name == kReadHead) {
        const Value* max = args.member("maxBytes");
        const double* bytes = max != nullptr ? max->as_number() : nullptr;
        // A missing value, a non-number and NaN all fail this test. A fraction passes and is cut
        // off below: 100.7 reads at most 100 bytes.
        if (bytes == nullptr || !(*bytes >= 1 && *bytes <= static_cast<double>(kMaxHeadBytes))) {
            return Error{"invalid argument `maxBytes` for command `" + std::string(name) +
                         "`: expected a number from 1 to 65536, got " + describe(max)};
        }
        auto head = read_app_data_file_head(app_data_dir_, *file, static_cast<std::size_t>(*bytes));
        if (!head)
            return Error{head.error()};
        // The outer result tells of failure, the inner one of whether there is a head at all. Null
        // therefore differs from the empty string that zero bytes encode to.
        return *head ? Value(encode_base64(**head)) : Value(nullptr);
    }
    const auto contents = string_argument(name, args, "contents");
    if (!contents)
        return Error{contents.error()};
    // Views either the argument itself or `gathered`, which is declared out here so that it
    // outlives the block that fills it.
    std::string_view whole = *contents;
    std::string gathered;
    // Without a part, or with null, the contents are the whole file and are written straight away.
    if (const Value* part_value = args.member("part"); part_value != nullptr && !part_value->is_null()) {
        const std::string* part = part_value->as_string();
        if (part == nullptr || (*part != "first" && *part != "more" && *part != "last")) {
            return Error{"invalid argument `part` for command `" + std::string(name) +
                         "`: expected \"first\", \"more\" or \"last\", got " + describe(part_value)};
        }
        auto found = parts_.find(*file);
        if (*part == "first" && found != parts_.end()) {
            // A new first part replaces whatever an earlier, unfinished write left.
            parts_.erase(found);
            found = parts_.end();
        }
        if (found == parts_.end() && *part != "first")
            return Error{"command `" + std::string(name) + "`: no first part for " + std::string(*file)};
        const std::size_t held = found != parts_.end() ? found->second.text.size() : 0;
        // Subtracting avoids an overflowing sum, and what is held stays within the limit because
        // this test precedes every append. With a limit of 100 and 70 held, 30 more bytes fit,
        // while 31 discard the whole unfinished write.
        if (contents->size() > part_limits_.max_bytes - held) {
            if (found != parts_.end())
                parts_.erase(found);
            return Error{"command `" + std::string(name) + "`: " + std::string(*file) +
                         " is larger than the data folder takes"};
        }
        // Made only after the size test, so that a first part that is too large leaves no entry
        // behind.
        if (found == parts_.end())
            found = parts_.emplace(std::string(*file), Unfinished{}).first;
        found->second.text.append(*contents);
        // Renewed with each part: the idle time counts from the latest part, not from the first.
        found->second.last_part = now();
        if (*part != "last")
            return Value(nullptr);
        // The text is taken out and the entry removed before the write. If that write fails there
        // is nothing to resume, and the page has to start again with a first part.
        gathered = std::move(found->second.text);
        parts_.erase(found);
        whole = gathered;
    }
    std::optional<std::string_view> keep;
    // Looked at only when the file is really written; sent along with a "first" or "more" part, it
    // has no effect.
    if (const Value* previous = args.member("keepPreviousAs"); previous != nullptr && !previous->is_null()) {
        const auto kept = string_argument(name, args, "keepPreviousAs");
        if (!kept)
            return Error{kept.error()};
        keep = *kept;
    }
    return reply(write_app_data_file(app_data_dir_, *file, whole, keep));
}

// A clock supplied with the limits takes the place of the steady clock, so idle time can be
// controlled from outside.
std::chrono::steady_clock::time_point CommandTable::now() const {
    return part_limits_.clock ? part_limits_.clock() : std::chrono::steady_clock::now();
}

// Changes `parts_` although it is const, and takes no lock, so calls on the same table must not
// overlap. An entry exactly as old as the idle limit is still kept.
void CommandTable::drop_abandoned_writes() const {
    const auto oldest = now() - part_limits_.idle;
    std::erase_if(parts_, [oldest](const auto& entry) { return entry.second.last_part < oldest; });
}

std::size_t CommandTable::unfinished_bytes() const {
    std::size_t bytes = 0;
    for (const auto& [file, unfinished] : parts_)
        bytes += unfinished.text.size();
    return bytes;
}

Result<Value> CommandTable::invoke(std::string_view name, const Value& args) const {
    // Done whatever the command, so forgotten text is released even if no further write comes. A
    // "more" part that arrives too late finds its first part gone and is refused.
    drop_abandoned_writes();
    if (name == kAbout) {
        if (args.as_object() == nullptr) {
            return Error{"invalid arguments for command `" + std::string(name) +
                         "`: expected an object, got " + describe(&args)};
        }
        // The source is optional; calling an empty function object would throw.
        if (!about_)
            return Error{"command `about`: not available in this host"};
        return about_reply(about_());
    }
    if (name == kReadHead || name == kWriteAppData || name == kTimers) {
        if (args.as_object() == nullptr) {
            return Error{"invalid arguments for command `" + std::string(name) +
                         "`: expected an object, got " + describe(&args)};
        }
        return invoke_app_data(name, args);
    }
    for (const Command& command : kCommands) {
        if (command.name != name)
            continue;
        if (args.as_object() == nullptr) {
            return Error{"invalid arguments for command `" + std::string(name) +
                         "`: expected an object, got " + describe(&args)};
        }
        return command.run(name, args);
    }
    return Error{"unknown command `" + std::string(name) + "`"};
}

std::span<const std::string_view> CommandTable::names() {
    return kNames;
}

}  // namespace kovrel
