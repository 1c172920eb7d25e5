/*
 * Takes one message from the page, picks the operation by its `op` string and answers through
 * `reply` with a value or an error. Dialog and print options first pass through parsers that fill
 * in defaults and stop at the first wrong field, so nothing opens on half-checked options. Path
 * calls and table commands are answered before handle returns; dialogs, prints and async commands
 * take the reply with them. The print callback writes to this object, which must therefore still
 * exist when a print ends.
 */
#include "host_api.hpp"

#include <string>
#include <utility>

#include "config.hpp"

namespace kovrel {
namespace {

// `got` is a pointer because a required option that is missing arrives here as null.
Error option_error(std::string_view dialog, std::string_view option, std::string_view expected,
                   const Value* got) {
    return Error{"invalid option `" + std::string(option) + "` for dialog `" + std::string(dialog) +
                 "`: expected " + std::string(expected) + ", got " + describe(got)};
}

// An optional string option: absent or null gives `fallback`.
Result<std::string> optional_string(std::string_view dialog, const Value* options,
                                    std::string_view name, std::string_view fallback) {
    const Value* value = options != nullptr ? options->member(name) : nullptr;
    if (value == nullptr || value->is_null())
        return std::string(fallback);
    if (const std::string* text = value->as_string())
        return *text;
    return option_error(dialog, name, "a string", value);
}

// Options can be left out in two ways: no such member in the message (a null pointer) or a member
// holding null.
bool absent(const Value* options) {
    return options == nullptr || options->is_null();
}

Result<std::vector<platform::FileFilter>> file_filters(const Value* value) {
    std::vector<platform::FileFilter> filters;
    if (value == nullptr || value->is_null())
        return filters;
    const Value::Array* items = value->as_array();
    if (items == nullptr)
        return option_error("save", "filters", "an array", value);
    // One bad entry fails the whole call instead of being skipped: {name: "Text"} without
    // extensions is refused, while an empty extensions array passes.
    for (const Value& item : *items) {
        const Value* name = item.member("name");
        const Value* extensions = item.member("extensions");
        if (name == nullptr || name->as_string() == nullptr || extensions == nullptr ||
            extensions->as_array() == nullptr) {
            return option_error("save", "filters", "a list of {name: string, extensions: string[]}",
                                &item);
        }
        platform::FileFilter filter{*name->as_string(), {}};
        for (const Value& extension : *extensions->as_array()) {
            if (extension.as_string() == nullptr) {
                return option_error("save", "filters", "extensions given as strings", &extension);
            }
            filter.extensions.push_back(*extension.as_string());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

Result<platform::SaveDialogOptions> save_dialog_options(const Value* options) {
    // Absent options go on to the defaults below; a string or an array given in their place is an
    // error.
    if (!absent(options) && options->as_object() == nullptr) {
        return option_error("save", "options", "an object", options);
    }
    platform::SaveDialogOptions result;
    auto title = optional_string("save", options, "title", kProductName);
    if (!title)
        return title.failure();
    auto default_path = optional_string("save", options, "defaultPath", "");
    if (!default_path)
        return default_path.failure();
    auto filters = file_filters(options != nullptr ? options->member("filters") : nullptr);
    if (!filters)
        return filters.failure();
    // Reached only when all three reads succeeded, so the values can be moved out without another
    // check.
    result.title = std::move(title).value();
    result.default_path = std::move(default_path).value();
    result.filters = std::move(filters).value();
    return result;
}

Result<platform::MessageDialogOptions> message_dialog_options(const Value* options) {
    // Unlike the other two parsers, this one refuses absent options, since `message` has no
    // default to fall back on.
    if (absent(options) || options->as_object() == nullptr) {
        return option_error("message", "options", "an object", options);
    }
    platform::MessageDialogOptions result;
    const Value* message = options->member("message");
    // An empty string is accepted; a missing member or another type is not.
    if (message == nullptr || message->as_string() == nullptr) {
        return option_error("message", "message", "a string", message);
    }
    result.message = *message->as_string();

    auto title = optional_string("message", options, "title", kProductName);
    if (!title)
        return title.failure();
    result.title = std::move(title).value();

    auto kind = optional_string("message", options, "kind", "info");
    if (!kind)
        return kind.failure();
    // The comparison is exact, so "Info" is refused like any unknown word.
    if (*kind == "info") {
        result.kind = platform::MessageKind::info;
    } else if (*kind == "warning") {
        result.kind = platform::MessageKind::warning;
    } else if (*kind == "error") {
        result.kind = platform::MessageKind::error;
    } else {
        // An absent or null kind has already become "info", so the member looked up here exists
        // and holds the unknown string.
        return option_error("message", "kind", "\"info\", \"warning\" or \"error\"",
                            options->member("kind"));
    }

    auto buttons = optional_string("message", options, "buttons", "ok");
    if (!buttons)
        return buttons.failure();
    if (*buttons == "ok") {
        result.buttons = platform::MessageButtons::ok;
    } else if (*buttons == "okcancel") {
        result.buttons = platform::MessageButtons::ok_cancel;
    } else {
        return option_error("message", "buttons", "\"ok\" or \"okcancel\"",
                            options->member("buttons"));
    }
    return result;
}

Result<platform::PrintOptions> print_options(const Value* options) {
    if (!absent(options) && options->as_object() == nullptr) {
        return option_error("print", "options", "an object", options);
    }
    platform::PrintOptions result;
    auto orientation = optional_string("print", options, "orientation", "portrait");
    if (!orientation)
        return orientation.failure();
    if (*orientation == "portrait") {
        result.orientation = platform::PageOrientation::portrait;
    } else if (*orientation == "landscape") {
        result.orientation = platform::PageOrientation::landscape;
    } else {
        return option_error("print", "orientation", "\"portrait\" or \"landscape\"",
                            options->member("orientation"));
    }
    return result;
}

const char* orientation_name(platform::PageOrientation orientation) {
    // Every value other than landscape reads as portrait.
    return orientation == platform::PageOrientation::landscape ? "landscape" : "portrait";
}

void HostApi::print(const Value* options, platform::BridgeReply reply) {
    // Options are checked before the flag, so a call with bad options gets its option error even
    // during a print, and never marks a print as running.
    auto parsed = print_options(options);
    if (!parsed) {
        reply(parsed.failure());
        return;
    }
    // The print dialog is modal, but the page's script keeps running: a second call while the
    // first print is still under way would stack a second dialog on top of the first.
    if (printing_) {
        reply(Error{"a print is already in progress"});
        return;
    }
    // Set before the call: if print_page ran the callback before returning, setting it afterwards
    // would leave the flag on and refuse every later print.
    printing_ = true;
    printer_.print_page(*parsed, [this, reply = std::move(reply)](Result<bool> printed) {
        // Cleared on success and failure alike, and before the reply, so a new print requested in
        // answer to it is not refused.
        printing_ = false;
        // This tests whether there is a result at all; the bool inside may be false and still goes
        // to the page as a value, not as an error.
        if (printed) {
            reply(Value(*printed));
        } else {
            reply(printed.failure());
        }
    });
}

void HostApi::handle(const Value& message, platform::BridgeReply reply) {
    const Value* op_value = message.member("op");
    const std::string* op = op_value != nullptr ? op_value->as_string() : nullptr;
    if (op == nullptr) {
        reply(Error{"invalid bridge message: expected an object with a string `op`"});
        return;
    }

    if (*op == "invoke") {
        const Value* command = message.member("command");
        if (command == nullptr || command->as_string() == nullptr) {
            reply(Error{"invalid command name: expected a string, got " + describe(command)});
            return;
        }
        // Stands in for missing `args`, so a command receives a Value either way; being static, it
        // outlives a command that is answered later.
        static const Value kNoArguments;
        const Value* args = message.member("args");
        // The async commands are asked first, so a name known to both goes to them. The return
        // matters: `reply` has been moved away, and going on would run the command a second time
        // through the table.
        if (async_commands_ != nullptr && async_commands_->serves(*command->as_string())) {
            async_commands_->invoke(*command->as_string(), args != nullptr ? *args : kNoArguments,
                                    std::move(reply));
            return;
        }
        reply(commands_.invoke(*command->as_string(), args != nullptr ? *args : kNoArguments));
    } else if (*op == "dialog.save") {
        auto options = save_dialog_options(message.member("options"));
        if (!options) {
            reply(options.failure());
            return;
        }
        // The callback owns the reply, because handle may have returned by the time the user
        // closes the dialog. No chosen path reaches the page as null, not as an error.
        dialogs_.show_save(*options, [reply = std::move(reply)](std::optional<std::string> path) {
            reply(path ? Value(std::move(*path)) : Value(nullptr));
        });
    } else if (*op == "dialog.message") {
        auto options = message_dialog_options(message.member("options"));
        if (!options) {
            reply(options.failure());
            return;
        }
        dialogs_.show_message(*options, [reply = std::move(reply)](bool ok) { reply(Value(ok)); });
    } else if (*op == "print") {
        print(message.member("options"), std::move(reply));
    } else if (*op == "path.appDataDir") {
        reply(Value(paths_.app_data_dir()));
    } else if (*op == "path.join") {
        const Value* dir = message.member("dir");
        const Value* name = message.member("name");
        // `dir` is checked first, so when both arguments are wrong the error names only `dir`.
        if (dir == nullptr || dir->as_string() == nullptr) {
            reply(Error{"invalid argument `dir` for path.join: expected a string, got " +
                        describe(dir)});
        } else if (name == nullptr || name->as_string() == nullptr) {
            reply(Error{"invalid argument `name` for path.join: expected a string, got " +
                        describe(name)});
        } else {
            reply(Value(paths_.join(*dir->as_string(), *name->as_string())));
        }
    } else {
        reply(Error{"unknown bridge operation `" + *op + "`"});
    }
}

}  // namespace kovrel
