#include "platform/gtk/dialog_responder.hpp"

#include <iostream>
#include <memory>

#include "platform/gobject_ptr.hpp"

namespace kovrel::platform::gtk {
namespace {

constexpr guint kPollIntervalMs = 50;
constexpr gint64 kPatienceUs = 10 * G_USEC_PER_SEC;

}  // namespace

// One dialog waiting for its scripted answer; owned by the timer that polls the script.
struct DialogResponder::Wait {
    DialogResponder* responder;
    GtkWidget* dialog;  // weak: cleared when the dialog is destroyed
    AnswerDone answer;
    gint64 deadline;

    Wait(DialogResponder* owner, GtkWidget* widget, AnswerDone done)
        : responder(owner),
          dialog(widget),
          answer(std::move(done)),
          deadline(g_get_monotonic_time() + kPatienceUs) {
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() {
        if (dialog != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
};

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log)
    : log_(std::move(log)) {
    if (script)
        script_.emplace(std::move(*script));
}

void DialogResponder::await_answer(GtkWidget* dialog, AnswerDone answer) {
    if (!script_)
        return;
    // The first look comes at once from the main loop, the following ones every 50 ms.
    auto wait = std::make_unique<Wait>(this, dialog, std::move(answer));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &DialogResponder::first_look, wait.release(),
                    &free_owned<Wait>);
}

gboolean DialogResponder::first_look(gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    if (poll(wait) == G_SOURCE_CONTINUE) {
        // Hand the wait over to a timer: this idle source frees what it still holds.
        auto rest = std::make_unique<Wait>(wait->responder, wait->dialog, std::move(wait->answer));
        rest->deadline = wait->deadline;
        poll_every(kPollIntervalMs, &DialogResponder::poll, std::move(rest));
    }
    return G_SOURCE_REMOVE;
}

gboolean DialogResponder::poll(gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    if (wait->dialog == nullptr)
        return G_SOURCE_REMOVE;

    DialogScript& script = *wait->responder->script_;
    if (const auto line = script.take_next_line()) {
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
        std::cerr << "Kovrel: no dialog script answer after 10 s; the dialog is left to the user\n";
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void DialogResponder::log(const Value& record) const {
    if (log_)
        append_log_line(*log_, to_json(record));
}

}  // namespace kovrel::platform::gtk
