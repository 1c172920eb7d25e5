/*
 * Answers save dialogs, message boxes and prints from the dialog script without showing anything.
 * Each request passes a callback to next_answer, which polls the script from a GLib timer; the
 * callback turns the answer, or the lack of one, into a result, logs it and completes the caller's
 * request. A print that goes ahead takes a longer path: it becomes a print job, and is logged and
 * completed only when that job ends. The callbacks hold references to the responder, the jobs and
 * the dialog objects, so these must outlive outstanding requests.
 */
#include "scripted_dialogs.hpp"

#include <glib.h>

#include <memory>
#include <utility>

#include "dialog_log.hpp"
#include "host_api.hpp"
#include "webview/dialog_plan.hpp"

namespace kovrel::testhost {
namespace {

// One wait for the script's next line, polled from the main loop.
struct PendingAnswer {
    DialogWait script;
    DialogResponder::Answered answered;

    static gboolean poll(gpointer data) {
        auto* self = static_cast<PendingAnswer*>(data);
        // The script is asked before the waiting time is checked, so an answer found on the last
        // poll still counts.
        if (auto answer = self->script.poll()) {
            self->answered(std::move(answer));
            return G_SOURCE_REMOVE;
        }
        if (!self->script.waiting()) {
            self->answered(std::nullopt);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log)
    : kovrel::DialogResponder(std::move(script), std::move(log), "there is nobody to ask") {}

void DialogResponder::next_answer(Answered answered) {
    // Here the callback runs at once, before this method returns, so callers must not rely on it
    // coming later.
    if (!scripted()) {
        answered(std::nullopt);
        return;
    }
    // The new local already hides the method of the same name, hence the explicit this.
    auto wait = std::make_unique<PendingAnswer>(PendingAnswer{this->wait(), std::move(answered)});
    // GLib owns the released object from here on and deletes it through the last argument once
    // poll returns G_SOURCE_REMOVE.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kDialogPollInterval.count()),
                       &PendingAnswer::poll, wait.release(),
                       [](gpointer data) { delete static_cast<PendingAnswer*>(data); });
}

void ScriptedDialogs::show_save(const platform::SaveDialogOptions& options,
                                platform::SaveDone done) {
    // The options are copied because the answer may come after the caller's reference has ended.
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            // Stays empty, which means cancelled, for a cancel, a missing answer or an unfitting
            // print line.
            std::optional<std::string> path;
            if (answer && answer->action == DialogAnswer::Action::save) {
                path = with_default_extension(answer->path, default_extension(options.filters, 0));
            } else if (answer && answer->action == DialogAnswer::Action::ok) {
                const std::string name =
                    options.default_path.empty() ? "untitled" : options.default_path;
                // An absolute default path replaces the data folder here, as the path operator /
                // does; a relative one is placed inside it.
                path = with_default_extension((data_dir_ / name).string(),
                                              default_extension(options.filters, 0));
            } else if (answer && answer->action == DialogAnswer::Action::print) {
                note_unfit_answer(*answer, "Save-As dialog");
            }
            responder_.log(save_log_record(options, path));
            done(std::move(path));
        });
}

void ScriptedDialogs::show_message(const platform::MessageDialogOptions& options,
                                   platform::MessageDone done) {
    responder_.next_answer(
        [this, options, done = std::move(done)](std::optional<DialogAnswer> answer) {
            // Any answer but cancel counts as OK. With no answer, a box with only an OK button
            // gives true and others give false.
            const bool ok = answer ? answer->action != DialogAnswer::Action::cancel
                                   : options.buttons == platform::MessageButtons::ok;
            responder_.log(message_log_record(options, ok));
            done(ok);
        });
}

void DriverPrinter::print_page(const platform::PrintOptions& options, platform::PrintDone done) {
    const platform::PageOrientation orientation = options.orientation;
    // The lambda is mutable so that the completion callback can be moved on into the print job.
    responder_.next_answer([this, orientation,
                            done = std::move(done)](std::optional<DialogAnswer> answer) mutable {
        const bool printing = answer && (answer->action == DialogAnswer::Action::print ||
                                         answer->action == DialogAnswer::Action::ok);
        if (!printing) {
            // A save line is noted as unfit and then cancels the print, just as a cancel or a
            // missing answer does.
            if (answer && answer->action == DialogAnswer::Action::save)
                note_unfit_answer(*answer, "print dialog");
            responder_.log(print_log_record(orientation, std::nullopt));
            done(false);
            return;
        }
        // Left empty for "ok", which tells the job to throw the PDF away after printing.
        std::optional<std::string> path;
        if (answer->action == DialogAnswer::Action::print)
            path = answer->path;
        jobs_.add(orientation_name(orientation), std::move(path),
                  [this, orientation, done = std::move(done)](const PrintJobs::Job& job,
                                                              Result<bool> outcome) {
                      std::optional<std::string> printed;
                      // A failed job is logged with no target, like a cancelled print; only the
                      // caller's callback receives the error itself.
                      if (outcome)
                          printed = job.path ? *job.path : "PDF, not kept";
                      responder_.log(print_log_record(orientation, printed));
                      done(std::move(outcome));
                  });
    });
}

std::string DataFolderPaths::join(std::string_view dir, std::string_view name) const {
    // "/a" and "/a/" joined with "b" both give "/a/b"; an empty folder gives just "b".
    std::string joined(dir);
    if (!joined.empty() && !joined.ends_with('/'))
        joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace kovrel::testhost
