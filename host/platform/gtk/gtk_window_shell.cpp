#include "platform/gtk/gtk_window_shell.hpp"

#include <glib-unix.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "app_origin.hpp"
#include "asset_index.hpp"
#include "platform/platform.hpp"
#include "webview/context_menu_policy.hpp"

namespace kovrel::platform::gtk {
namespace {

// WebKitGTK's menu entries in the program's terms.
ContextMenuEntry context_menu_entry(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return ContextMenuEntry::copy;
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return ContextMenuEntry::cut;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return ContextMenuEntry::paste;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            return ContextMenuEntry::paste_as_plain_text;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return ContextMenuEntry::select_all;
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return ContextMenuEntry::emoji;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return ContextMenuEntry::spelling;
        default:
            return ContextMenuEntry::other;
    }
}

}  // namespace

GtkWindowShell::~GtkWindowShell() {
    for (guint& source : quit_signal_sources_)
        g_clear_handle_id(&source, g_source_remove);
    stop_waiting_for_page();
}

Status GtkWindowShell::start(const HostConfig& config) {
    config_ = &config;
    g_set_prgname(config.application_id.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"cannot open a display (DISPLAY or WAYLAND_DISPLAY must name a running one)"};
    }
    // The window's class (X11) is the application id itself, as the desktop entry names it; GTK
    // sets it at start-up with its first letter capitalised.
    gdk_set_program_class(config.application_id.c_str());
    context_ = create_context();
    web_view_ = create_web_view(context_.get());
    create_window();
    install_quit_signals();
    dialogs_.set_parent(GTK_WINDOW(window_));
    printer_.attach(web_view_, GTK_WINDOW(window_));
    webkit_web_view_load_uri(web_view_, config.start_page_uri.c_str());
    return ok_status();
}

int GtkWindowShell::run() {
    gtk_main();
    return exit_status_;
}

WindowShell::Engine GtkWindowShell::web_view_engine() const {
    // The library the program runs with, which may be newer than the one it was built against.
    return {"WebKitGTK", std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())};
}

GObjectPtr<WebKitWebContext> GtkWindowShell::create_context() {
    // Persistent website data (the page's object database among it) under the per-user data folder.
    g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
        "base-data-directory", paths_.webview_data_dir().c_str(), "base-cache-directory",
        paths_.webview_cache_dir().c_str(), nullptr);
    GObjectPtr<WebKitWebContext> owned =
        adopt(webkit_web_context_new_with_website_data_manager(data));
    WebKitWebContext* context = owned.get();

    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(),
                                           &GtkWindowShell::on_scheme_request, this, nullptr);
    // kovrel://app is a secure context (as https would be), which the page relies on for its object
    // database and the web crypto functions. WebKitGTK 2.50 already treats a registered custom
    // scheme so; saying it keeps that true. Module imports and fetch() only ever ask their own
    // origin, so the scheme needs no CORS registration, and it must stay reachable from its own
    // pages, so it is not registered as local or display-isolated either.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

    if (config_->automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(&GtkWindowShell::on_automation_started), this);
    }
    return owned;
}

WebKitWebView* GtkWindowShell::create_web_view(WebKitWebContext* context) {
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, config_->automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, "user-content-manager",
        content, "is-controlled-by-automation", config_->automation ? TRUE : FALSE, nullptr));
    bridge_.attach(content, view);

    // Dropped files never reach the page.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    // No zooming: WebKitGTK binds no zoom keys, and Ctrl+wheel stops here before the web view
    // could treat it as a zoom gesture.
    g_signal_connect(view, "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) {
                         return static_cast<gboolean>((event->state & GDK_CONTROL_MASK) != 0);
                     }),
                     nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWindowShell::on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&GtkWindowShell::on_context_menu), this);
    g_signal_connect(view, "print", G_CALLBACK(&GtkWindowShell::on_print), this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&GtkWindowShell::on_web_process_terminated), this);
    // window.close() from the page, and WebDriver's "close window". (WebKitWebDriver's "delete
    // session" emits this too, but kills the program with SIGKILL a moment later.)
    g_signal_connect_swapped(
        view, "close", G_CALLBACK(+[](gpointer self) {
            static_cast<GtkWindowShell*>(self)->request_close("the web view asked to close");
        }),
        this);
    return view;
}

bool GtkWindowShell::bring_forward(const std::string& token) {
    if (window_ == nullptr || !gtk_widget_get_mapped(window_))
        return false;
    if (!token.empty()) {
        // The token lets the desktop tell a start the teacher asked for from focus stealing.
#ifdef GDK_WINDOWING_WAYLAND
        GdkDisplay* display = gtk_widget_get_display(window_);
        if (GDK_IS_WAYLAND_DISPLAY(display))
            gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
        gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
    }
    gtk_window_present(GTK_WINDOW(window_));
    return true;
}

void GtkWindowShell::create_window() {
    const WindowSettings& settings = config_->main_window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, settings.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.inner_width, settings.inner_height);
    gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorated);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), settings.focused);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    // The close button (or the window manager) asks; the page's pending saves go first.
    g_signal_connect_swapped(
        window_, "delete-event", G_CALLBACK(+[](gpointer self) {
            static_cast<GtkWindowShell*>(self)->request_close("the window was asked to close");
            return TRUE;
        }),
        this);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](gpointer self) {
                                 auto* shell = static_cast<GtkWindowShell*>(self);
                                 // Before the web view goes with the window: an open print
                                 // dialog still refers to it.
                                 shell->printer_.detach();
                                 shell->close_.window_closed();
                                 shell->stop_waiting_for_page();
                                 shell->window_ = nullptr;
                                 gtk_main_quit();
                             }),
                             this);
    if (settings.maximized)
        gtk_window_maximize(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    if (settings.visible)
        gtk_widget_show_all(window_);
}

void GtkWindowShell::install_quit_signals() {
    // SIGTERM is the end of the session (log-off and shutdown send it, then kill what is left) or
    // `kill`: the page writes what is pending and the window closes, with no question, since
    // nobody may be there to answer it. SIGINT (Ctrl+C in a terminal) closes the window the way
    // its close button does. A second signal while the page is still writing ends at once.
    quit_signal_sources_[0] = g_unix_signal_add(
        SIGTERM,
        +[](gpointer self) {
            static_cast<GtkWindowShell*>(self)->end_with_session("SIGTERM");
            return static_cast<gboolean>(G_SOURCE_CONTINUE);
        },
        this);
    quit_signal_sources_[1] = g_unix_signal_add(
        SIGINT,
        +[](gpointer self) {
            static_cast<GtkWindowShell*>(self)->request_close("SIGINT");
            return static_cast<gboolean>(G_SOURCE_CONTINUE);
        },
        this);
}

void GtkWindowShell::request_close(const char* why) {
    if (close_.waiting_for_page()) {
        std::cerr << "Kovrel: " << why << " again; closing without waiting for the page"
                  << std::endl;
    } else if (!close_.closed() && !page_running_) {
        std::cerr << "Kovrel: " << why << "; the page is gone, closing at once" << std::endl;
    }
    take(close_.close_requested(page_running_));
}

void GtkWindowShell::end_with_session(const char* why) {
    if (close_.closed())
        return;
    if (close_.waiting_for_page() && close_.session_ending()) {
        std::cerr << "Kovrel: " << why << " again; closing without waiting for the page"
                  << std::endl;
    } else {
        std::cerr << "Kovrel: " << why << "; the session ends: closing once the page has written "
                  << "what is pending, without asking anything" << std::endl;
    }
    take(close_.session_terminating(page_running_));
}

void GtkWindowShell::take(CloseSequence::Step step) {
    carry_out(step, *this);
}

void GtkWindowShell::ask_page_to_flush() {
    flush_call_ = adopt(g_cancellable_new());
    const std::string body(kFlushBeforeQuitScript);
    webkit_web_view_call_async_javascript_function(
        web_view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        flush_call_.get(), &GtkWindowShell::on_flush_done, this);
    flush_timer_ = g_timeout_add(static_cast<guint>(config_->main_window.close_flush_limit.count()),
                                 &GtkWindowShell::on_flush_time_limit, this);
}

void GtkWindowShell::on_flush_done(GObject* view, GAsyncResult* result, gpointer data) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    // A cancelled call belongs to a close that is already done (the shell may be gone by now).
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* self = static_cast<GtkWindowShell*>(data);
    // The call is over: the time limit no longer applies, whatever comes next.
    self->stop_waiting_for_page();
    bool all_saved = true;
    if (error != nullptr) {
        std::cerr << "Kovrel: the page could not write its pending saves before closing: "
                  << error->message << std::endl;
    } else if (value != nullptr && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value)) {
        // The page's function resolves with false when a write failed; it has logged why.
        std::cerr << (self->close_.session_ending()
                          ? "Kovrel: some of the page's saves failed; the session ends without them"
                          : "Kovrel: some of the page's saves still fail; asking before closing")
                  << std::endl;
        all_saved = false;
    }
    self->take(self->close_.page_finished(all_saved));
}

void GtkWindowShell::ask_teacher() {
    MessageDialogOptions question;
    question.message = std::string(kUnsavedChangesQuestion);
    question.title = config_->product_name;
    question.kind = MessageKind::warning;
    question.buttons = MessageButtons::ok_cancel;
    dialogs_.show_message(question, [this](bool close_anyway) {
        if (!close_anyway)
            std::cerr << "Kovrel: the teacher keeps the program open" << std::endl;
        take(close_.teacher_answered(close_anyway));
    });
}

gboolean GtkWindowShell::on_flush_time_limit(gpointer data) {
    auto* self = static_cast<GtkWindowShell*>(data);
    self->flush_timer_ = 0;
    std::cerr << "Kovrel: the page did not finish its pending saves within "
              << self->config_->main_window.close_flush_limit.count() << " ms; closing without them"
              << std::endl;
    self->take(self->close_.time_limit_reached());
    return G_SOURCE_REMOVE;
}

void GtkWindowShell::stop_waiting_for_page() {
    if (flush_call_) {
        g_cancellable_cancel(flush_call_.get());
        flush_call_.reset();
    }
    g_clear_handle_id(&flush_timer_, g_source_remove);
}

void GtkWindowShell::close_window() {
    stop_waiting_for_page();
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);  // the destroy handler ends the event loop
    } else {
        gtk_main_quit();
    }
}

void GtkWindowShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindowShell*>(data);
    const AssetTable& assets = *self->config_->assets;
    const char* uri = webkit_uri_scheme_request_get_uri(request);

    auto fail = [request, uri](const std::string& why) {
        std::cerr << "Kovrel: cannot serve " << uri << ": " << why << std::endl;
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", why.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
    };

    const auto path = asset_path_from_uri(uri);
    if (!path)
        return fail("not an address of the application");
    const AssetEntry* entry = resolve_asset(assets.index(), *path);
    if (entry == nullptr)
        return fail("the asset table has no index.html");
    Result<std::string> bytes = assets.read(*entry);
    if (!bytes)
        return fail(bytes.error());

    // The decompressed text is handed to GLib without a copy; the bytes' last reference frees it.
    auto body = std::make_unique<std::string>(std::move(bytes).value());
    const char* text = body->data();
    const gsize size = body->size();
    g_autoptr(GBytes) gbytes =
        g_bytes_new_with_free_func(text, size, &free_owned<std::string>, body.release());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string content_type(entry->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                self->config_->content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void GtkWindowShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           gpointer data) {
    auto* self = static_cast<GtkWindowShell*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_->product_name.c_str());
    const Version& version = self->config_->version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                        static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.micro));
    webkit_automation_session_set_application_info(session, info);
    // The session drives the one main web view; it never gets a window of its own.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
                         return static_cast<GtkWindowShell*>(shell)->web_view_;
                     }),
                     self);
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    // The main window shows the application's page and nothing else: a page of another origin
    // would lose the teacher's place (there is no address bar to come back) and must never reach
    // the bridge.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    if (is_app_uri(target) || target == "about:blank")
        return FALSE;
    std::cerr << "Kovrel: refused to leave the application for " << target << std::endl;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkWindowShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                         WebKitHitTestResult*, gpointer) {
    // Only the editing entries the program keeps on every platform (context_menu_policy.hpp).
    g_autoptr(GList) items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        if (webkit_context_menu_item_is_separator(item))
            continue;
        if (!keeps_context_menu_entry(context_menu_entry(webkit_context_menu_item_get_stock_action(item))))
            webkit_context_menu_remove(menu, item);
    }
    // Nothing but separators left: show no menu at all.
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        if (!webkit_context_menu_item_is_separator(item))
            return FALSE;
    }
    return TRUE;
}

gboolean GtkWindowShell::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    // The web view's own print (window.print() outside automation; the page prints through the
    // bridge's print, see gtk_printer.hpp).
    auto* self = static_cast<GtkWindowShell*>(data);
    keep_file_output_pdf(operation);
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(self->window_));
    return TRUE;
}

void GtkWindowShell::on_web_process_terminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
    auto* self = static_cast<GtkWindowShell*>(data);
    // Nothing is left to write pending saves: a close waiting for them goes on, and a later one
    // does not wait.
    self->page_running_ = false;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        self->take(self->close_.page_finished());
        return;
    }
    std::cerr << "Kovrel: the web view's process "
              << (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                     : "crashed")
              << "; the program ends" << std::endl;
    self->exit_status_ = kStartOrWebProcessFailureExitStatus;
    if (self->window_ != nullptr)
        gtk_widget_destroy(self->window_);
}

}  // namespace kovrel::platform::gtk
