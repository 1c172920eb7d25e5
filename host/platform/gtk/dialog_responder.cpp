#include "platform/gtk/dialog_responder.hpp"

#include <memory>

#include "platform/gobject_ptr.hpp"

namespace kovrel::platform::gtk {

// One dialog waiting for its scripted answer; owned by the source that polls the script.
struct DialogResponder::Wait {
    DialogWait script;
    GtkWidget* dialog;  // weak: cleared when the dialog is destroyed
    AnswerDone answer;

    Wait(DialogWait waiting, GtkWidget* widget, AnswerDone done)
        : script(std::move(waiting)), dialog(widget), answer(std::move(done)) {
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() {
        if (dialog != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
};

void DialogResponder::await_answer(GtkWidget* dialog, AnswerDone answer) {
    if (!scripted())
        return;
    // The first look comes at once from the main loop, the following ones every 50 ms.
    auto wait = std::make_unique<Wait>(this->wait(), dialog, std::move(answer));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &DialogResponder::first_look, wait.release(),
                    &free_owned<Wait>);
}

gboolean DialogResponder::first_look(gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    if (poll(wait) == G_SOURCE_CONTINUE) {
        // Hand the wait over to a timer: this idle source frees what it still holds.
        auto rest =
            std::make_unique<Wait>(std::move(wait->script), wait->dialog, std::move(wait->answer));
        poll_every(static_cast<guint>(kDialogPollInterval.count()), &DialogResponder::poll,
                   std::move(rest));
    }
    return G_SOURCE_REMOVE;
}

gboolean DialogResponder::poll(gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    if (wait->dialog == nullptr)
        return G_SOURCE_REMOVE;
    if (const auto answer = wait->script.poll()) {
        wait->answer(*answer);
        return G_SOURCE_REMOVE;
    }
    return wait->script.waiting() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace kovrel::platform::gtk
