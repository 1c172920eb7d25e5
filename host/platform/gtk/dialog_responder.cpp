#include "platform/gtk/dialog_responder.hpp"

#include <iostream>
#include <memory>

namespace kovrel::platform::gtk {
namespace {

constexpr guint kPollIntervalMs = 50;
constexpr gint64 kPatienceUs = 10 * G_USEC_PER_SEC;

}  // namespace

struct DialogResponder::Wait {
    DialogResponder* responder;
    GtkWidget* dialog;  // weak: cleared when the dialog is destroyed
    std::function<void(const DialogAnswer&)> answer;
    gint64 deadline;
};

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log)
    : log_(std::move(log)) {
    if (script)
        script_.emplace(std::move(*script));
}

void DialogResponder::await_answer(GtkWidget* dialog,
                                   std::function<void(const DialogAnswer&)> answer) {
    if (!script_)
        return;
    auto* wait = new Wait{this, dialog, std::move(answer), g_get_monotonic_time() + kPatienceUs};
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&wait->dialog));
    // The first look happens right away (from the main loop), the following ones every 50 ms.
    g_idle_add(&DialogResponder::poll, wait);
}

gboolean DialogResponder::poll(gpointer data) {
    std::unique_ptr<Wait> wait(static_cast<Wait*>(data));
    if (wait->dialog == nullptr)
        return G_SOURCE_REMOVE;

    DialogScript& script = *wait->responder->script_;
    if (const auto line = script.take_next_line()) {
        g_object_remove_weak_pointer(G_OBJECT(wait->dialog),
                                     reinterpret_cast<gpointer*>(&wait->dialog));
        if (const auto answer = parse_dialog_answer(*line)) {
            wait->answer(*answer);
        } else {
            std::cerr << "Kovrel: dialog script line " << script.lines_used()
                      << " is not an answer (\"" << *line << "\"); cancelling the dialog\n";
            wait->answer(DialogAnswer{DialogAnswer::Action::cancel, {}});
        }
        return G_SOURCE_REMOVE;
    }
    if (g_get_monotonic_time() >= wait->deadline) {
        g_object_remove_weak_pointer(G_OBJECT(wait->dialog),
                                     reinterpret_cast<gpointer*>(&wait->dialog));
        std::cerr << "Kovrel: no dialog script answer after 10 s; the dialog is left to the user\n";
        return G_SOURCE_REMOVE;
    }
    g_timeout_add(kPollIntervalMs, &DialogResponder::poll, wait.release());
    return G_SOURCE_REMOVE;
}

void DialogResponder::log(const Value& record) const {
    if (log_)
        append_log_line(*log_, to_json(record));
}

}  // namespace kovrel::platform::gtk
