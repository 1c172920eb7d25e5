// The window shell on GTK 3 and WebKitGTK: the main window, its web view, the kovrel: scheme that
// serves the asset table, printing, WebDriver automation, and closing (the page writes its pending
// saves first; see close_sequence.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/close_sequence.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/gtk_printer.hpp"
#include "platform/gtk/gtk_script_bridge.hpp"
#include "platform/paths.hpp"
#include "platform/window_shell.hpp"

namespace kovrel::platform::gtk {

class GtkWindowShell final : public WindowShell, private CloseActions {
  public:
    GtkWindowShell(const Paths& paths, GtkDialogs& dialogs, GtkPagePrinter& printer,
                   GtkScriptBridge& bridge)
        : paths_(paths), dialogs_(dialogs), printer_(printer), bridge_(bridge) {}
    ~GtkWindowShell() override;

    Status start(const HostConfig& config) override;
    int run() override;
    Engine web_view_engine() const override;

    // Brings the main window forward, naming the desktop's activation token of the start that asks
    // for it when there is one. False when there is no window on screen (yet).
    bool bring_forward(const std::string& token);

  private:
    GObjectPtr<WebKitWebContext> create_context();
    WebKitWebView* create_web_view(WebKitWebContext* context);
    void create_window();
    void install_quit_signals();

    // Every way of closing the main window comes here: the close button (delete-event), the web
    // view's own close (window.close(), WebDriver) and SIGINT.
    void request_close(const char* why);
    // The session ends (SIGTERM): the page's pending saves, then the close, never a question.
    void end_with_session(const char* why);
    void take(CloseSequence::Step step);
    void ask_page_to_flush() override;
    void ask_teacher() override;
    void close_window() override;
    void stop_waiting_for_page();

    static void on_flush_done(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean on_flush_time_limit(gpointer self);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);

    const Paths& paths_;
    GtkDialogs& dialogs_;
    GtkPagePrinter& printer_;
    GtkScriptBridge& bridge_;
    const HostConfig* config_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;  // owned by the window
    GObjectPtr<WebKitWebContext> context_;
    int exit_status_ = 0;

    CloseSequence close_;
    bool page_running_ = true;  // false once the web process is gone
    GObjectPtr<GCancellable> flush_call_;
    guint flush_timer_ = 0;
    guint quit_signal_sources_[2] = {0, 0};
};

}  // namespace kovrel::platform::gtk
