#include "command_table.hpp"

#include <array>
#include <string>

#include "file_commands.hpp"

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
    return std::string_view(*text);
}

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

struct Command {
    std::string_view name;
    Result<Value> (*run)(std::string_view command, const Value& args);
};

constexpr std::array<Command, 2> kCommands{{
    {"write_text_file", &run_write_text_file},
    {"write_base64_file", &run_write_base64_file},
}};

constexpr std::array<std::string_view, kCommands.size()> kNames{kCommands[0].name,
                                                                kCommands[1].name};

}  // namespace

Result<Value> CommandTable::invoke(std::string_view name, const Value& args) const {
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
