/* A bare WebKitGTK window: a 1280x800 window whose web view loads a one-line page from the custom
 * scheme "bare". The page reports its load through a script message; the program then prints
 * "bare: ready" on standard error, as the real host does for its page's console. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><title>bare</title><p>bare</p>"
    "<script>addEventListener('load',()=>webkit.messageHandlers.ready.postMessage('bare: ready'))"
    "</script>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
    g_object_unref(stream);
}

static void on_ready(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                     gpointer data) {
    (void)manager;
    (void)data;
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    g_free(text);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), NULL);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, NULL));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
