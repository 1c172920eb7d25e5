#include "scripted_dialogs.hpp"

#include <glib.h>

#include <iostream>
#include <memory>
#include <utility>

#include "dialog_log.hpp"
#include "host_api.hpp"
#include "webview/dialog_plan.hpp"

namespace kovrel::testhost {
namespace {

constexpr guint kPollIntervalMs = 50;
constexpr gint64 kPatienceUs = 10 * G_USEC_PER_SEC;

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

void ScriptedDialogs::show_save(const platform::SaveDialogOptions& options,
                                platform::SaveDone done) {
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            std::optional<std::string> path;
            if (answer && answer->action == DialogAnswer::Action::save) {
                path = with_default_extension(answer->path, default_extension(options.filters, 0));
            } else if (answer && answer->action == DialogAnswer::Action::ok) {
                const std::string name =
                    options.default_path.empty() ? "untitled" : options.default_path;
                path = with_default_extension((data_dir_ / name).string(),
                                              default_extension(options.filters, 0));
            } else if (answer && answer->action == DialogAnswer::Action::print) {
                std::cerr << "Kovrel: a \"print\" answer does not fit the Save-As dialog; "
                             "cancelling it\n";
            }
            responder_.log(save_log_record(options, path));
            done(std::move(path));
        });
}

void ScriptedDialogs::show_message(const platform::MessageDialogOptions& options,
                                   platform::MessageDone done) {
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            const bool ok = answer ? answer->action != DialogAnswer::Action::cancel
                                   : options.buttons == platform::MessageButtons::ok;
            responder_.log(message_log_record(options, ok));
            done(ok);
        });
}

void DriverPrinter::print_page(const platform::PrintOptions& options, platform::PrintDone done) {
    const platform::PageOrientation orientation = options.orientation;
    responder_.next_answer([this, orientation,
                            done = std::move(done)](std::optional<DialogAnswer> answer) mutable {
        const bool printing = answer && (answer->action == DialogAnswer::Action::print ||
                                         answer->action == DialogAnswer::Action::ok);
        if (!printing) {
            if (answer && answer->action == DialogAnswer::Action::save)
                std::cerr
                    << "Kovrel: a \"save\" answer does not fit the print dialog; cancelling it\n";
            responder_.log(print_log_record(orientation, std::nullopt));
            done(false);
            return;
        }
        std::optional<std::string> path;
        if (answer->action == DialogAnswer::Action::print)
            path = answer->path;
        jobs_.add(orientation_name(orientation), std::move(path),
                  [this, orientation, done = std::move(done)](const PrintJobs::Job& job,
                                                              Result<bool> outcome) {
                      std::optional<std::string> printed;
                      if (outcome)
                          printed = job.path ? *job.path : "PDF, not kept";
                      responder_.log(print_log_record(orientation, printed));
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
