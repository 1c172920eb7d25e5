#include "platform/gtk/print_responder.hpp"

#include <gtk/gtkunixprint.h>

#include <iostream>
#include <memory>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/gtk/gtk_printer.hpp"

namespace kovrel::platform::gtk {
namespace {

constexpr guint kPollIntervalMs = 50;
constexpr gint64 kPatienceUs = 10 * G_USEC_PER_SEC;

using WeakWidget = WeakPtr<GtkWidget>;

std::string settings_text(GtkPrintSettings* settings, const char* key) {
    const char* value = settings != nullptr ? gtk_print_settings_get(settings, key) : nullptr;
    return value != nullptr ? value : "";
}

// Answers GTK's "A file named … already exists" question, which the print dialog shows as a
// modal box of its own when Print is pressed.
struct ReplaceQuestion {
    WeakWidget print_dialog;

    static void watch(GtkWidget* print_dialog) {
        poll_every(kPollIntervalMs, &ReplaceQuestion::poll,
                   std::make_unique<ReplaceQuestion>(print_dialog));
    }

    explicit ReplaceQuestion(GtkWidget* dialog) : print_dialog(dialog) {}

    static gboolean poll(gpointer data) {
        auto* self = static_cast<ReplaceQuestion*>(data);
        if (self->print_dialog.get() == nullptr)
            return G_SOURCE_REMOVE;
        GtkWidget* question = nullptr;
        g_autoptr(GList) windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr && question == nullptr; it = it->next) {
            auto* window = static_cast<GtkWindow*>(it->data);
            if (GTK_IS_MESSAGE_DIALOG(window) &&
                gtk_window_get_transient_for(window) == GTK_WINDOW(self->print_dialog.get()) &&
                gtk_widget_get_visible(GTK_WIDGET(window))) {
                question = GTK_WIDGET(window);
            }
        }
        if (question == nullptr)
            return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
    }
};

// A scripted "print /abs/file.pdf": the dialog is set to GTK's "Print to File" printer with that
// file and the PDF format, and Print is pressed once the dialog has taken them in (the printer
// list fills and the printer's options are built asynchronously).
struct PrintToFile {
    WeakWidget dialog;
    std::string path;
    std::string uri;
    gint64 deadline;

    PrintToFile(GtkWidget* widget, std::string file, std::string file_uri)
        : dialog(widget),
          path(std::move(file)),
          uri(std::move(file_uri)),
          deadline(g_get_monotonic_time() + kPatienceUs) {}

    static void start(GtkWidget* dialog, const std::string& path) {
        g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri == nullptr) {
            std::cerr << "Kovrel: the scripted print file \"" << path
                      << "\" is not a usable path; cancelling the print dialog\n";
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return;
        }
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        g_autoptr(GtkPrintSettings) settings = gtk_print_unix_dialog_get_settings(print_dialog);
        gtk_print_settings_set_printer(settings, print_to_file_printer_name());
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_unix_dialog_set_settings(print_dialog, settings);
        // The first look comes from the main loop, the following ones every 50 ms.
        poll_every(kPollIntervalMs, &PrintToFile::poll,
                   std::make_unique<PrintToFile>(dialog, path, uri));
    }

    // Whether the dialog now shows the file printer with the scripted file and can print.
    bool dialog_ready() const {
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog.get());
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog);
        if (printer == nullptr ||
            g_strcmp0(gtk_printer_get_name(printer), print_to_file_printer_name()) != 0) {
            return false;
        }
        GtkWidget* print_button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
        if (print_button == nullptr || !gtk_widget_is_sensitive(print_button))
            return false;
        // The file option is built from the settings given above once the printer is selected.
        // (The format option only appears for programs that make PDF or PostScript themselves;
        // without it the file printer writes PDF.)
        g_autoptr(GtkPrintSettings) settings = gtk_print_unix_dialog_get_settings(print_dialog);
        return settings_text(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) == uri;
    }

    static gboolean poll(gpointer data) {
        auto* self = static_cast<PrintToFile*>(data);
        GtkWidget* widget = self->dialog.get();
        if (widget == nullptr)
            return G_SOURCE_REMOVE;
        if (self->dialog_ready()) {
            // The line itself is the confirmation: GTK's question about replacing an existing
            // file is answered with Replace.
            if (g_file_test(self->path.c_str(), G_FILE_TEST_EXISTS))
                ReplaceQuestion::watch(widget);
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() >= self->deadline) {
            std::cerr << "Kovrel: the print dialog did not offer \"" << print_to_file_printer_name()
                      << "\" with " << self->path
                      << " within 10 s; the dialog is left to the user\n";
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace

void answer_print_dialog(GtkWidget* dialog, const DialogAnswer& answer) {
    switch (answer.action) {
        case DialogAnswer::Action::print:
            PrintToFile::start(dialog, answer.path);
            return;
        case DialogAnswer::Action::ok:
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return;
        case DialogAnswer::Action::save:
            note_unfit_answer(answer, "print dialog");
            [[fallthrough]];
        case DialogAnswer::Action::cancel:
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return;
    }
}

}  // namespace kovrel::platform::gtk
