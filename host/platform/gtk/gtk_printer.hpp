// Printing on WebKitGTK: a WebKitPrintOperation of the main web view, shown with GTK's print
// dialog (webkit_print_operation_run_dialog) modal to the main window, on A4 paper in the
// orientation the page asks for.
//
// The web view itself takes no notice of the page's @page size rule: the sheet comes from the page
// setup given here, which the dialog proposes and the teacher may still change.
//
// What the page sees: nothing while the dialog is open; once Print is pressed, beforeprint (and
// the print media query turning on), the pages laid out and drawn, the media query turning off,
// afterprint, and only then the call's answer. A cancelled dialog fires no event at all. This
// holds under WebDriver automation too, where the page's own window.print() does nothing.
//
// With a dialog responder (tests only), the print dialog takes the next scripted answer, worked by
// print_responder.hpp. The dialog log receives
//   {"type":"print","orientation":"portrait"|"landscape","answer":<file, printer or null>}
// where the orientation is the one the dialog printed with (or proposed, when cancelled) and the
// answer is the file printed to, the printer's name when it was not a file, or null when cancelled.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gobject_ptr.hpp"
#include "platform/gtk/dialog_responder.hpp"
#include "platform/printer.hpp"

namespace kovrel::platform::gtk {

class GtkPagePrinter final : public Printer {
  public:
    explicit GtkPagePrinter(DialogResponder& responder);
    ~GtkPagePrinter() override;

    // The web view to print and the window the dialog belongs to (set by the window shell once
    // the main window exists).
    void attach(WebKitWebView* view, GtkWindow* window);
    // The main window is going away: an open print dialog is cancelled, and nothing prints after.
    void detach();

    void print_page(const PrintOptions& options, PrintDone done) override;

  private:
    struct Job;

    static gboolean on_start(gpointer self);
    static gboolean on_look_for_dialog(gpointer self);
    static void on_failed(WebKitPrintOperation*, GError* error, gpointer self);
    static void on_finished(WebKitPrintOperation*, gpointer self);
    static void on_settled(GObject* view, GAsyncResult* result, gpointer self);

    void run_dialog();
    void log_dialog(WebKitPrintOperationResponse response) const;
    void answer(const DialogAnswer& answer);
    void settle();
    void finish(Result<bool> result);

    DialogResponder& responder_;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<Job> job_;  // the print under way, from the call until `done`
};

// A4 paper in `orientation`, without margins: the page's print style sheet places its content on
// the whole sheet itself.
GObjectPtr<GtkPageSetup> new_a4_page_setup(PageOrientation orientation);

// The name GTK gives its "Print to File" printer (translated as GTK translates it).
const char* print_to_file_printer_name();

// Settings chosen in the print dialog for GTK's "Print to File" printer name no output format
// when PDF is the only one offered; this adds "pdf", which is what WebKit writes.
void complete_file_output_settings(GtkPrintSettings* settings);

// Makes the print dialog that `operation` is about to run complete its settings so (see
// complete_file_output_settings): without the format, GTK treats the file as PostScript and has
// the pages turned, and WebKit then draws landscape pages off the sheet. Call before running the
// dialog.
void keep_file_output_pdf(WebKitPrintOperation* operation);

}  // namespace kovrel::platform::gtk
