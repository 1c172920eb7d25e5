#include "platform/gtk/gtk_printer.hpp"

#include <gtk/gtkunixprint.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dialog_log.hpp"
#include "platform/gtk/print_responder.hpp"

namespace kovrel::platform::gtk {
namespace {

constexpr guint kPollIntervalMs = 50;

// The print dialog that WebKit has opened for `parent`, if it is showing yet.
GtkWidget* open_print_dialog(GtkWindow* parent) {
    GtkWidget* found = nullptr;
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
        auto* window = static_cast<GtkWindow*>(it->data);
        if (GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_window_get_transient_for(window) == parent &&
            gtk_widget_get_visible(GTK_WIDGET(window))) {
            found = GTK_WIDGET(window);
        }
    }
    return found;
}

std::string settings_text(GtkPrintSettings* settings, const char* key) {
    const char* value = settings != nullptr ? gtk_print_settings_get(settings, key) : nullptr;
    return value != nullptr ? value : "";
}

WebKitPrintCustomWidget* create_settings_hook(WebKitPrintOperation* operation, gpointer) {
    // The dialog's settings for "Print to File" name no output format (the dialog offers only
    // PDF, so it has no format choice). GTK then takes the file for PostScript and asks for the
    // pages to be turned to the sheet, and WebKit, which writes PDF whatever it is told, draws a
    // turned landscape page off its sheet: the file comes out blank. The settings are completed
    // between the teacher's Print and the first page through the one hook WebKit offers there,
    // the "apply" step of a custom tab, which stays hidden.
    // (WebKit has deprecated custom tabs because the sandboxed print portal cannot show them;
    // this program prints through GTK's own dialog, where they work.)
    GtkWidget* tab = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_signal_connect_after(tab, "show", G_CALLBACK(gtk_widget_hide), nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitPrintCustomWidget* hook = webkit_print_custom_widget_new(tab, "");
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(hook, "apply", G_CALLBACK(+[](WebKitPrintCustomWidget*, gpointer data) {
                         GtkPrintSettings* settings = webkit_print_operation_get_print_settings(
                             WEBKIT_PRINT_OPERATION(data));
                         complete_file_output_settings(settings);
                     }),
                     operation);
    return hook;
}

}  // namespace

void complete_file_output_settings(GtkPrintSettings* settings) {
    if (settings == nullptr ||
        g_strcmp0(gtk_print_settings_get_printer(settings), print_to_file_printer_name()) != 0 ||
        gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT) != nullptr) {
        return;
    }
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
}

void keep_file_output_pdf(WebKitPrintOperation* operation) {
    g_signal_connect(operation, "create-custom-widget", G_CALLBACK(&create_settings_hook), nullptr);
}

struct GtkPagePrinter::Job {
    GtkPagePrinter* printer;  // the data of the operation's signal handlers
    PrintOptions options;
    PrintDone done;
    GObjectPtr<WebKitPrintOperation> operation;
    WeakPtr<GtkWidget> dialog;  // once found: the open print dialog
    guint dialog_search = 0;
    bool dialog_closed = false;
    bool finished = false;  // the operation said "finished" (possibly before the dialog returned)
    std::optional<std::string> failure;

    Result<bool> outcome() const { return failure ? Result<bool>(Error{*failure}) : true; }

    Job(GtkPagePrinter* owner, const PrintOptions& print_options, PrintDone print_done)
        : printer(owner), options(print_options), done(std::move(print_done)) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        g_clear_handle_id(&dialog_search, g_source_remove);
        if (operation)
            g_signal_handlers_disconnect_by_data(operation.get(), printer);
    }
};

GObjectPtr<GtkPageSetup> new_a4_page_setup(PageOrientation orientation) {
    GObjectPtr<GtkPageSetup> owned = adopt(gtk_page_setup_new());
    GtkPageSetup* setup = owned.get();
    g_autoptr(GtkPaperSize) a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_page_setup_set_orientation(setup, orientation == PageOrientation::landscape
                                              ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                              : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    return owned;
}

const char* print_to_file_printer_name() {
    // GTK's file print backend names its printer with this text of GTK's own translations.
    return g_dgettext("gtk30", "Print to File");
}

GtkPagePrinter::GtkPagePrinter(DialogResponder& responder) : responder_(responder) {}

GtkPagePrinter::~GtkPagePrinter() {
    // A print still waiting here at the very end is dropped: its caller is gone already.
    if (job_)
        job_->done = nullptr;
}

void GtkPagePrinter::attach(WebKitWebView* view, GtkWindow* window) {
    view_ = view;
    window_ = window;
}

void GtkPagePrinter::detach() {
    view_ = nullptr;
    // The dialog runs its own loop inside WebKit; it must be closed before the web view it prints
    // goes away, and then reports a cancel.
    if (job_ && job_->dialog.get() != nullptr)
        gtk_dialog_response(GTK_DIALOG(job_->dialog.get()), GTK_RESPONSE_CANCEL);
    window_ = nullptr;
}

void GtkPagePrinter::print_page(const PrintOptions& options, PrintDone done) {
    if (view_ == nullptr) {
        done(Error{"there is no page to print"});
        return;
    }
    if (job_) {
        done(Error{"a print is already in progress"});
        return;
    }
    job_ = std::make_unique<Job>(this, options, std::move(done));
    // The dialog runs a loop of its own until it is answered: start it from the main loop rather
    // than inside the bridge's message handler.
    g_idle_add(&GtkPagePrinter::on_start, this);
}

gboolean GtkPagePrinter::on_start(gpointer data) {
    static_cast<GtkPagePrinter*>(data)->run_dialog();
    return G_SOURCE_REMOVE;
}

void GtkPagePrinter::run_dialog() {
    if (view_ == nullptr) {
        finish(Error{"the main window was closed before printing"});
        return;
    }
    Job& job = *job_;
    const GObjectPtr<GtkPageSetup> setup = new_a4_page_setup(job.options.orientation);
    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup.get()));
    gtk_print_settings_set_orientation(settings, gtk_page_setup_get_orientation(setup.get()));
    job.operation = adopt(webkit_print_operation_new(view_));
    WebKitPrintOperation* operation = job.operation.get();
    webkit_print_operation_set_page_setup(operation, setup.get());
    webkit_print_operation_set_print_settings(operation, settings);
    keep_file_output_pdf(operation);
    g_signal_connect(operation, "failed", G_CALLBACK(&GtkPagePrinter::on_failed), this);
    g_signal_connect(operation, "finished", G_CALLBACK(&GtkPagePrinter::on_finished), this);

    // WebKit creates the dialog and runs it to its answer inside run_dialog; it is looked for
    // from that loop so that it can be closed with the window and answered by a script.
    job.dialog_search = g_idle_add(&GtkPagePrinter::on_look_for_dialog, this);
    const WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation, window_);

    job.dialog_closed = true;
    g_clear_handle_id(&job.dialog_search, g_source_remove);
    log_dialog(response);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
        finish(false);  // nothing was printed: the page saw no beforeprint and sees no afterprint
    } else if (job.finished) {
        settle();
    }
    // Otherwise "finished" comes once the pages have gone to the printer.
}

void GtkPagePrinter::settle() {
    // WebKit asks the page to leave print mode (its afterprint event) just before it reports the
    // print finished, but the page hears of it on its own, possibly after the reply. One round
    // trip through the page after that request puts the reply behind the page's afterprint
    // handlers, so the caller's own "after printing" step always runs last.
    if (view_ == nullptr) {
        finish(job_->outcome());
        return;
    }
    constexpr std::string_view kRoundTrip = "return true;";
    webkit_web_view_call_async_javascript_function(
        view_, kRoundTrip.data(), static_cast<gssize>(kRoundTrip.size()), nullptr, nullptr, nullptr,
        nullptr, &GtkPagePrinter::on_settled, this);
}

void GtkPagePrinter::on_settled(GObject* view, GAsyncResult* result, gpointer data) {
    // An error means the page is gone or busy leaving: the print is over all the same.
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    auto* self = static_cast<GtkPagePrinter*>(data);
    if (self->job_)
        self->finish(self->job_->outcome());
}

gboolean GtkPagePrinter::on_look_for_dialog(gpointer data) {
    auto* self = static_cast<GtkPagePrinter*>(data);
    Job* job = self->job_.get();
    if (job == nullptr)
        return G_SOURCE_REMOVE;
    GtkWidget* dialog = open_print_dialog(self->window_);
    if (dialog == nullptr) {
        job->dialog_search =
            g_timeout_add(kPollIntervalMs, &GtkPagePrinter::on_look_for_dialog, self);
        return G_SOURCE_REMOVE;
    }
    job->dialog_search = 0;
    job->dialog.reset(dialog);
    if (self->responder_.scripted()) {
        self->responder_.await_answer(dialog,
                                      [self](const DialogAnswer& answer) { self->answer(answer); });
    }
    return G_SOURCE_REMOVE;
}

void GtkPagePrinter::answer(const DialogAnswer& answer) {
    if (job_ && job_->dialog.get() != nullptr)
        answer_print_dialog(job_->dialog.get(), answer);
}

void GtkPagePrinter::on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* self = static_cast<GtkPagePrinter*>(data);
    if (!self->job_)
        return;
    const std::string message = error != nullptr ? error->message : "printing failed";
    std::cerr << "Kovrel: printing failed: " << message << std::endl;
    self->job_->failure = message;
}

void GtkPagePrinter::on_finished(WebKitPrintOperation*, gpointer data) {
    auto* self = static_cast<GtkPagePrinter*>(data);
    Job* job = self->job_.get();
    if (job == nullptr)
        return;
    job->finished = true;
    if (job->dialog_closed)
        self->settle();
    // Otherwise run_dialog has not returned yet; it settles the print when it does.
}

void GtkPagePrinter::log_dialog(WebKitPrintOperationResponse response) const {
    const Job& job = *job_;
    PageOrientation orientation = job.options.orientation;
    std::optional<std::string> answer;
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(job.operation.get())) {
            const GtkPageOrientation chosen = gtk_page_setup_get_orientation(setup);
            orientation = chosen == GTK_PAGE_ORIENTATION_LANDSCAPE ||
                                  chosen == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE
                              ? PageOrientation::landscape
                              : PageOrientation::portrait;
        }
        GtkPrintSettings* settings = webkit_print_operation_get_print_settings(job.operation.get());
        const std::string uri = settings_text(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
        g_autofree gchar* file =
            uri.empty() ? nullptr : g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (file != nullptr) {
            answer = file;
        } else if (!uri.empty()) {
            answer = uri;
        } else {
            answer = settings_text(settings, GTK_PRINT_SETTINGS_PRINTER);
        }
    }
    responder_.log(print_log_record(orientation, answer));
}

void GtkPagePrinter::finish(Result<bool> result) {
    std::unique_ptr<Job> job = std::move(job_);
    PrintDone done = std::move(job->done);
    job.reset();
    if (done)
        done(std::move(result));
}

}  // namespace kovrel::platform::gtk
