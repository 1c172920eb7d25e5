#include "scripted_dialogs.hpp"

#include <glib.h>

#include <iostream>
#include <memory>
#include <utility>

#include "host_api.hpp"

namespace kovrel::testhost {
namespace {

constexpr guint kPollIntervalMs = 50;
constexpr gint64 kPatienceUs = 10 * G_USEC_PER_SEC;

const char* kind_name(platform::MessageKind kind) {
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

Value filters_value(const std::vector<platform::FileFilter>& filters) {
    Value::Array list;
    for (const platform::FileFilter& filter : filters) {
        Value::Array extensions(filter.extensions.begin(), filter.extensions.end());
        list.emplace_back(
            Value::Object{{"name", filter.name}, {"extensions", std::move(extensions)}});
    }
    return list;
}

std::string first_extension(const std::vector<platform::FileFilter>& filters) {
    for (const platform::FileFilter& filter : filters) {
        if (!filter.extensions.empty())
            return filter.extensions.front();
    }
    return {};
}

// One wait for the script's next line, polled from the main loop.
struct Wait {
    DialogScript* script;
    DialogResponder::Answered answered;
    gint64 deadline;

    static gboolean poll(gpointer data) {
        auto* self = static_cast<Wait*>(data);
        if (const auto line = self->script->take_next_line()) {
            auto answer = parse_dialog_answer(*line);
            if (!answer) {
                std::cerr << "Kovrel: dialog script line " << self->script->lines_used()
                          << " is not an answer (\"" << *line << "\"); cancelling the dialog\n";
                answer = DialogAnswer{DialogAnswer::Action::cancel, {}};
            }
            self->answered(std::move(answer));
            return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() >= self->deadline) {
            std::cerr << "Kovrel: no dialog script answer after 10 s; there is nobody to ask\n";
            self->answered(std::nullopt);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log)
    : log_(std::move(log)) {
    if (script)
        script_.emplace(std::move(*script));
}

void DialogResponder::next_answer(Answered answered) {
    if (!script_) {
        answered(std::nullopt);
        return;
    }
    auto wait = std::make_unique<Wait>(
        Wait{&*script_, std::move(answered), g_get_monotonic_time() + kPatienceUs});
    g_timeout_add_full(G_PRIORITY_DEFAULT, kPollIntervalMs, &Wait::poll, wait.release(),
                       [](gpointer data) { delete static_cast<Wait*>(data); });
}

void DialogResponder::log(const Value& record) const {
    if (log_)
        append_log_line(*log_, to_json(record));
}

std::string with_default_extension(const std::string& path, const std::string& extension) {
    if (extension.empty())
        return path;
    const std::string name = std::filesystem::path(path).filename().string();
    // A leading dot starts a hidden file's name, not an extension.
    if (name.find('.', 1) != std::string::npos)
        return path;
    return path + "." + extension;
}

void ScriptedDialogs::show_save(const platform::SaveDialogOptions& options,
                                platform::SaveDone done) {
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            std::optional<std::string> path;
            if (answer && answer->action == DialogAnswer::Action::save) {
                path = with_default_extension(answer->path, first_extension(options.filters));
            } else if (answer && answer->action == DialogAnswer::Action::ok) {
                const std::string name =
                    options.default_path.empty() ? "untitled" : options.default_path;
                path = with_default_extension((data_dir_ / name).string(),
                                              first_extension(options.filters));
            } else if (answer && answer->action == DialogAnswer::Action::print) {
                std::cerr << "Kovrel: a \"print\" answer does not fit the Save-As dialog; "
                             "cancelling it\n";
            }
            responder_.log(Value::Object{
                {"type", "save"},
                {"title", options.title},
                {"kind", nullptr},
                {"buttons", nullptr},
                {"message", nullptr},
                {"defaultPath", options.default_path},
                {"filters", filters_value(options.filters)},
                {"answer", path ? Value(*path) : Value(nullptr)},
            });
            done(std::move(path));
        });
}

void ScriptedDialogs::show_message(const platform::MessageDialogOptions& options,
                                   platform::MessageDone done) {
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            const bool ok = answer ? answer->action != DialogAnswer::Action::cancel
                                   : options.buttons == platform::MessageButtons::ok;
            responder_.log(Value::Object{
                {"type", "message"},
                {"title", options.title},
                {"kind", kind_name(options.kind)},
                {"buttons", options.buttons == platform::MessageButtons::ok ? "ok" : "okcancel"},
                {"message", options.message},
                {"defaultPath", nullptr},
                {"filters", nullptr},
                {"answer", ok},
            });
            done(ok);
        });
}

void DriverPrinter::print_page(const platform::PrintOptions& options, platform::PrintDone done) {
    const std::string orientation = orientation_name(options.orientation);
    responder_.next_answer([this, orientation,
                            done = std::move(done)](std::optional<DialogAnswer> answer) mutable {
        const bool printing = answer && (answer->action == DialogAnswer::Action::print ||
                                         answer->action == DialogAnswer::Action::ok);
        if (!printing) {
            if (answer && answer->action == DialogAnswer::Action::save)
                std::cerr
                    << "Kovrel: a \"save\" answer does not fit the print dialog; cancelling it\n";
            responder_.log(Value::Object{
                {"type", "print"}, {"orientation", orientation}, {"answer", nullptr}});
            done(false);
            return;
        }
        std::optional<std::string> path;
        if (answer->action == DialogAnswer::Action::print)
            path = answer->path;
        jobs_.add(orientation, std::move(path),
                  [this, done = std::move(done)](const PrintJobs::Job& job, Result<bool> outcome) {
                      responder_.log(Value::Object{
                          {"type", "print"},
                          {"orientation", job.orientation},
                          {"answer", !outcome   ? Value(nullptr)
                                     : job.path ? Value(*job.path)
                                                : Value("PDF, not kept")},
                      });
                      done(std::move(outcome));
                  });
    });
}

std::string DataFolderPaths::join(std::string_view dir, std::string_view name) const {
    std::string joined(dir);
    if (!joined.empty() && !joined.ends_with('/'))
        joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace kovrel::testhost
