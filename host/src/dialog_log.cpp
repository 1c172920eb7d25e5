/*
 * Turns a dialog's options and outcome into an object for the log, without writing it. Save and
 * message records share one set of keys, with null where a key has no meaning for that dialog;
 * print records have a shorter set of their own.
 */
#include "dialog_log.hpp"

#include "host_api.hpp"

namespace kovrel {
namespace {

const char* kind_name(platform::MessageKind kind) {
    // The info case leaves the switch so that it shares the last return with any value outside the
    // enumeration.
    switch (kind) {
        case platform::MessageKind::warning:
            return "warning";
        case platform::MessageKind::error:
            return "error";
        case platform::MessageKind::info:
            break;
    }
    return "info";
}

}  // namespace

Value save_log_record(const platform::SaveDialogOptions& options,
                      const std::optional<std::string>& answer) {
    Value::Array filters;
    for (const platform::FileFilter& filter : options.filters) {
        Value::Array extensions(filter.extensions.begin(), filter.extensions.end());
        filters.emplace_back(
            Value::Object{{"name", filter.name}, {"extensions", std::move(extensions)}});
    }
    // A cancelled dialog is logged as a null answer, which stays distinct from an empty text.
    return Value::Object{
        {"type", "save"},
        {"title", options.title},
        {"kind", nullptr},
        {"buttons", nullptr},
        {"message", nullptr},
        {"defaultPath", options.default_path},
        {"filters", std::move(filters)},
        {"answer", answer ? Value(*answer) : Value(nullptr)},
    };
}

Value message_log_record(const platform::MessageDialogOptions& options, bool ok) {
    // Here the answer is a boolean, not a path. Any button set other than `ok` is logged as
    // "okcancel".
    return Value::Object{
        {"type", "message"},
        {"title", options.title},
        {"kind", kind_name(options.kind)},
        {"buttons", options.buttons == platform::MessageButtons::ok ? "ok" : "okcancel"},
        {"message", options.message},
        {"defaultPath", nullptr},
        {"filters", nullptr},
        {"answer", ok},
    };
}

Value print_log_record(platform::PageOrientation orientation,
                       const std::optional<std::string>& answer) {
    return Value::Object{
        {"type", "print"},
        {"orientation", orientation_name(orientation)},
        {"answer", answer ? Value(*answer) : Value(nullptr)},
    };
}

}  // namespace kovrel
