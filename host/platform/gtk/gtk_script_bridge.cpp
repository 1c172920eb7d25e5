/*
 * Carries calls, events and console output between the page in a WebKitGTK view and the host.
 * Attaching registers two message handlers and injects the scripts that post to them. A call
 * arrives as a script value, is converted to the host's own value type and goes to the installed
 * handler together with a reply object, which converts the result back and settles the page's
 * promise. Events go the other way, as script evaluated in the page. Calls and events both depend
 * on a weak view pointer and on the address that view currently shows.
 */
#include "platform/gtk/gtk_script_bridge.hpp"

#include <iostream>
#include <memory>
#include <string>

#include "app_origin.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/gtk/bridge_scripts.hpp"
#include "webview/page_console.hpp"

namespace kovrel::platform::gtk {
namespace {

// The top value has depth 0, so values down to depth 32 are converted and anything at depth 33
// becomes null. This also ends the recursion for an object that contains itself.
constexpr int kMaxDepth = 32;

using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, FreeWith<webkit_script_message_reply_unref>>;

std::string string_of(JSCValue* value) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Built with the explicit size, so a NUL character inside the script string does not cut it
    // short.
    return std::string(data != nullptr ? data : "", size);
}

// Converts a script value as JSON would see it: undefined members are left out, functions and
// other values JSON cannot hold become null.
Value to_value(JSCValue* value, int depth) {
    if (depth > kMaxDepth || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        return nullptr;
    }
    if (jsc_value_is_boolean(value))
        return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value))
        return jsc_value_to_double(value);
    if (jsc_value_is_string(value))
        return string_of(value);
    // Functions and arrays also count as objects in JavaScriptCore, so both are tested before the
    // general object case.
    if (jsc_value_is_function(value))
        return nullptr;
    if (jsc_value_is_array(value)) {
        GObjectPtr<JSCValue> length_value(jsc_value_object_get_property(value, "length"));
        const auto length = static_cast<guint>(jsc_value_to_int32(length_value.get()));
        Value::Array items;
        for (guint i = 0; i < length; ++i) {
            GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, i));
            // Each index yields exactly one item, null if it holds nothing JSON can express, so
            // positions survive: [1, undefined, 3] becomes 1, null, 3.
            items.push_back(to_value(item.get(), depth + 1));
        }
        return items;
    }
    if (jsc_value_is_object(value)) {
        Value::Object members;
        g_auto(GStrv) names = jsc_value_object_enumerate_properties(value);
        // The name list is null for an object without enumerable properties, which then becomes an
        // empty object.
        for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
            GObjectPtr<JSCValue> member(jsc_value_object_get_property(value, *name));
            // A function is dropped here as a member, whereas as an array item it turns into null.
            if (jsc_value_is_undefined(member.get()) || jsc_value_is_function(member.get()))
                continue;
            members.emplace_back(*name, to_value(member.get(), depth + 1));
        }
        return members;
    }
    return nullptr;
}

GObjectPtr<JSCValue> to_script_value(JSCContext* context, const Value& value) {
    if (value.is_null())
        return adopt(jsc_value_new_null(context));
    if (const bool* b = value.as_bool())
        return adopt(jsc_value_new_boolean(context, *b));
    if (const double* number = value.as_number())
        return adopt(jsc_value_new_number(context, *number));
    if (const std::string* text = value.as_string()) {
        g_autoptr(GBytes) bytes = g_bytes_new(text->data(), text->size());
        return adopt(jsc_value_new_string_from_bytes(context, bytes));
    }
    // Only arrays and objects get this far; they cross as JSON text that the context parses.
    return adopt(jsc_value_new_from_json(context, to_json(value).c_str()));
}

// The page's side of one call: answers the page's promise once, from whatever the host replies.
struct PageReply {
    GObjectPtr<JSCContext> context;
    // Owned references, because the host may answer after on_call has returned. The unique pointer
    // also makes the reply move-only, so a call has one owner.
    ScriptReplyPtr reply;

    void operator()(Result<Value> result) const {
        if (result) {
            const GObjectPtr<JSCValue> value = to_script_value(context.get(), *result);
            webkit_script_message_reply_return_value(reply.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply.get(), result.error().c_str());
        }
    }
};

}  // namespace

GtkScriptBridge::~GtkScriptBridge() {
    // The view holds the address of view_ and would write null into a destroyed bridge if it
    // outlived it.
    if (view_ != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void GtkScriptBridge::attach(WebKitUserContentManager* content, WebKitWebView* view) {
    // On a second attach the former view must let go first, or its end would clear the pointer to
    // the new one.
    if (view_ != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    view_ = view;
    // Cleared when the view goes, so a late notification finds no view rather than a freed one.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    const std::string bridge_handler(kBridgeHandler);
    const std::string console_handler(kConsoleHandler);

    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, bridge_handler.c_str(), nullptr);
    // The part after "::" limits the callback to this handler's messages. The bridge is passed as
    // a plain pointer, so it must exist for as long as the manager can emit the signal.
    g_signal_connect(content, ("script-message-with-reply-received::" + bridge_handler).c_str(),
                     G_CALLBACK(&GtkScriptBridge::on_call), this);
    webkit_user_content_manager_register_script_message_handler(content, console_handler.c_str());
    g_signal_connect(content, ("script-message-received::" + console_handler).c_str(),
                     G_CALLBACK(&GtkScriptBridge::on_console), this);

    // The console goes first so that it also reports what happens while the bridge is set up.
    for (const std::string_view source : {std::string_view(console_script()), kBridgeScript}) {
        const std::string code(source);
        // Injection at document start makes the bridge available before the page's own scripts
        // run. The null lists set no address filter.
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
    }
}

gboolean GtkScriptBridge::on_call(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkScriptBridge*>(data);
    // Calls are served for the application's page only. WebKitGTK does not say which frame posted a
    // message; the bridge object exists in the top frame of kovrel://app pages alone, the content
    // security policy keeps every other origin out of frames, and the page cannot navigate away
    // from the origin (see the window shell).
    const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    // A call that comes before set_handler is refused with the same message.
    if (uri == nullptr || !is_app_uri(uri) || !self->handler_) {
        webkit_script_message_reply_return_error_message(
            reply, "refused: the host serves only the application's page (kovrel://app)");
        return TRUE;
    }

    self->handler_(to_value(message, 0),
                   PageReply{retain(jsc_value_get_context(message)),
                             ScriptReplyPtr(webkit_script_message_reply_ref(reply))});
    return TRUE;
}

void GtkScriptBridge::notify(std::string_view event, const Value& detail) {
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (uri == nullptr || !is_app_uri(uri))
        return;
    // Both parts are written as JSON, so quotes in the event name stay inside the literal: "saved"
    // with detail true gives CustomEvent("saved", {detail: true}).
    const std::string script = "window.dispatchEvent(new CustomEvent(" + to_json(Value(event)) +
                               ", {detail: " + to_json(detail) + "}));";
    // Without a callback the outcome is not reported, so an exception in a page listener does not
    // reach the caller.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkScriptBridge::on_console(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                 gpointer) {
    const Value value = to_value(webkit_javascript_result_get_js_value(message), 0);
    // Messages for which page_console_line gives no line are dropped.
    if (const auto line = page_console_line(value))
        std::cerr << *line << std::endl;
}

}  // namespace kovrel::platform::gtk
