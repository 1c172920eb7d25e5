/*
 * Shows Save-As dialogs and message boxes without blocking, and hands each result to a callback
 * that runs once the dialog has been answered. Both show functions build a GTK widget, attach a
 * record to it that holds the options and the callback, connect "response", show the widget and,
 * in a scripted run, register for the next scripted answer. The response handlers log the result,
 * take the callback out of the record, destroy the widget and call back last. Scripted answers
 * mostly travel through the same "response" signal as a click; a scripted save path goes straight
 * to the finishing step.
 */
#include "platform/gtk/gtk_dialogs.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "dialog_log.hpp"
#include "platform/gobject_ptr.hpp"
#include "webview/dialog_plan.hpp"

namespace kovrel::platform::gtk {
namespace {

// GTK's own translation of its stock button labels.
const char* gtk_label(const char* text) {
    return g_dgettext("gtk30", text);
}

// Spells out both cases of each letter because GTK 3 matches filter patterns case-sensitively:
// "mp3" becomes "*.[mM][pP]3". The extension comes without its dot, which is added here.
std::string case_insensitive_glob(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // The unsigned byte and the g_ascii_ functions keep this independent of the locale. Bytes
        // of non-ASCII UTF-8 letters are copied as they are, so those letters match only in the
        // case given.
        const auto byte = static_cast<unsigned char>(c);
        if (g_ascii_isalpha(byte)) {
            pattern += '[';
            pattern += g_ascii_tolower(byte);
            pattern += g_ascii_toupper(byte);
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // In brackets a wildcard stands for itself: "*" gives "*.[*]", which matches a literal
            // star rather than every extension.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// One open Save-As dialog; the dialog's widget owns it.
struct SaveDialog {
    SaveDialogOptions options;
    SaveDone done;
    // May be null, in which case nothing is logged.
    DialogResponder* responder;
    // Kept in the same order as options.filters, since default_extension() uses a position here as
    // an index there.
    std::vector<GtkFileFilter*> filters;  // owned by the dialog
    GtkWidget* widget = nullptr;

    // The first extension of the filter the user has chosen (or of the first filter).
    std::string default_extension() const {
        GtkFileFilter* chosen = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(widget));
        const auto at = std::find(filters.begin(), filters.end(), chosen);
        // When the chooser has no filter set, the search ends at filters.end() and the index
        // equals filters.size(), so the called function has to accept an index past the last
        // filter.
        return kovrel::default_extension(options.filters,
                                         static_cast<std::size_t>(at - filters.begin()));
    }

    // Ends the dialog; nullopt means cancelled. The path is taken by value so that it outlives the
    // record.
    void finish(std::optional<std::string> path) {
        if (responder != nullptr) {
            responder->log(save_log_record(options, path));
        }
        // Moved to a local because destroying the widget releases this record. After that call
        // only locals may be used.
        SaveDone callback = std::move(done);
        gtk_widget_destroy(widget);  // this record goes with the widget
        callback(std::move(path));
    }

    static void on_response(GtkDialog* dialog, gint response, gpointer data) {
        auto* self = static_cast<SaveDialog*>(data);
        // Closing the window or pressing Escape arrives as GTK_RESPONSE_DELETE_EVENT, so testing
        // for ACCEPT alone treats it like Cancel.
        if (response != GTK_RESPONSE_ACCEPT) {
            self->finish(std::nullopt);
            return;
        }
        g_autofree gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // GTK returns null when the selection has no local path; the caller then gets a cancel.
        if (chosen == nullptr) {
            self->finish(std::nullopt);
            return;
        }
        const std::string path = chosen;
        // If "/home/a/plan" is completed to "/home/a/plan.pdf", the names differ and the response
        // is repeated. The second pass must find the name unchanged to reach finish(), so
        // completing a completed name has to be a no-op.
        const std::string completed = with_default_extension(path, self->default_extension());
        if (completed != path) {
            // Answer again under the completed name, so the chooser asks before replacing a file
            // of that name.
            g_signal_stop_emission_by_name(dialog, "response");
            const std::string name = std::filesystem::path(completed).filename().string();
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
            // The second response waits for the main loop instead of being emitted inside the
            // handler of the first. The idle source holds its own reference, so the pointer stays
            // valid even if the dialog is destroyed before it runs.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                [](gpointer widget) -> gboolean {
                    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(dialog), g_object_unref);
            return;
        }
        self->finish(path);
    }

    // Plays a scripted answer. A print answer does not fit this dialog, so it is noted and then
    // handled as a cancel.
    void answer(const DialogAnswer& answer) {
        switch (answer.action) {
            case DialogAnswer::Action::print:
                note_unfit_answer(answer, "Save-As dialog");
                [[fallthrough]];
            case DialogAnswer::Action::cancel:
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
                return;
            case DialogAnswer::Action::ok:
                // Nobody is there to answer the overwrite question in a scripted run. The setting
                // also holds for the repeated response after a name is completed.
                gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(widget), FALSE);
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
                return;
            case DialogAnswer::Action::save: {
                // Show the scripted name in the dialog, then accept exactly that path.
                const std::filesystem::path path(answer.path);
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(widget),
                                                    path.parent_path().c_str());
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(widget),
                                                  path.filename().c_str());
                // Uses the scripted path itself rather than reading it back from the chooser, and
                // skips "response", so no overwrite question appears. The extension is worked out
                // before finish() destroys the widget it is read from.
                finish(with_default_extension(answer.path, default_extension()));
                return;
            }
        }
    }
};

// One open message box; the box's widget owns it.
struct MessageBox {
    MessageDialogOptions options;
    MessageDone done;
    DialogResponder* responder;
    GtkWidget* widget = nullptr;

    static void on_response(GtkDialog*, gint response, gpointer data) {
        auto* self = static_cast<MessageBox*>(data);
        // Only the OK button counts as true; Cancel, Escape and closing the window all give false,
        // even on a box with a single OK button.
        const bool ok = response == GTK_RESPONSE_OK;
        if (self->responder != nullptr) {
            self->responder->log(message_log_record(self->options, ok));
        }
        MessageDone callback = std::move(self->done);
        gtk_widget_destroy(self->widget);  // the record goes with the widget
        callback(ok);
    }

    // Every action except cancel presses OK, including save and print.
    void answer(const DialogAnswer& answer) {
        gtk_dialog_response(GTK_DIALOG(widget), answer.action == DialogAnswer::Action::cancel
                                                    ? GTK_RESPONSE_CANCEL
                                                    : GTK_RESPONSE_OK);
    }
};

}  // namespace

// Returns as soon as the dialog is shown; `done` runs later from the main loop.
void GtkDialogs::show_save(const SaveDialogOptions& options, SaveDone done) {
    GtkWidget* widget = gtk_file_chooser_dialog_new(
        options.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SAVE, gtk_label("_Cancel"),
        GTK_RESPONSE_CANCEL, gtk_label("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
    SaveDialog* dialog = give_to(
        G_OBJECT(widget), "kovrel-save-dialog",
        std::make_unique<SaveDialog>(SaveDialog{options, std::move(done), responder_, {}, widget}));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog->widget);
    gtk_window_set_modal(GTK_WINDOW(dialog->widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog->widget), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog->widget), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);

    for (const FileFilter& filter : options.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
        dialog->filters.push_back(gtk_filter);
    }
    if (!dialog->filters.empty())
        gtk_file_chooser_set_filter(chooser, dialog->filters.front());

    // The proposed name; a default path with a folder that exists also opens the dialog there.
    const std::filesystem::path proposed(options.default_path);
    // "/home/a/plan.pdf" opens in /home/a if that folder exists; a bare "plan.pdf" leaves the
    // folder to GTK. The file name is proposed in both cases.
    if (proposed.is_absolute() && std::filesystem::is_directory(proposed.parent_path())) {
        gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());

    g_signal_connect(dialog->widget, "response", G_CALLBACK(&SaveDialog::on_response), dialog);
    gtk_widget_show(dialog->widget);
    if (responder_ && responder_->scripted()) {
        // The lambda holds a bare pointer to the record, which is valid only while the widget
        // lives.
        responder_->await_answer(dialog->widget,
                                 [dialog](const DialogAnswer& answer) { dialog->answer(answer); });
    }
}

// Returns at once as well. GtkPlatform::show_message_and_wait turns this into a blocking call by
// running the main loop until `done` has been called, so a response that skipped the callback
// would leave it waiting.
void GtkDialogs::show_message(const MessageDialogOptions& options, MessageDone done) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (options.kind == MessageKind::warning)
        type = GTK_MESSAGE_WARNING;
    if (options.kind == MessageKind::error)
        type = GTK_MESSAGE_ERROR;
    // "%s" keeps the text plain: it is never read as markup or as a format.
    GtkWidget* widget = gtk_message_dialog_new(
        parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type, options.buttons == MessageButtons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        right_to_left_lines(options.message).c_str());
    // Without a main window there is nothing to place the box over, so it is centred on the
    // screen.
    if (parent_ == nullptr)
        gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
    MessageBox* box = give_to(
        G_OBJECT(widget), "kovrel-message-box",
        std::make_unique<MessageBox>(MessageBox{options, std::move(done), responder_, widget}));
    gtk_window_set_title(GTK_WINDOW(box->widget), options.title.c_str());
    // GTK 3 message dialogs show no icon unless given one; the kind's icon tells the teacher at a
    // glance whether this is news, a question to weigh or a failure.
    const char* icon = type == GTK_MESSAGE_ERROR     ? "dialog-error"
                       : type == GTK_MESSAGE_WARNING ? "dialog-warning"
                                                     : "dialog-information";
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    // Silences the deprecation warning for gtk_message_dialog_set_image alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box->widget), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
    g_signal_connect(box->widget, "response", G_CALLBACK(&MessageBox::on_response), box);
    gtk_widget_show(box->widget);
    if (responder_ && responder_->scripted()) {
        responder_->await_answer(box->widget,
                                 [box](const DialogAnswer& answer) { box->answer(answer); });
    }
}

}  // namespace kovrel::platform::gtk
