// The script bridge on WebKitGTK: user scripts at document start define `window.kovrelHost` and
// forward the console; calls arrive through one script message handler registered with reply.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/script_bridge.hpp"

namespace kovrel::platform::gtk {

class GtkScriptBridge final : public ScriptBridge {
  public:
    GtkScriptBridge() = default;
    ~GtkScriptBridge() override;
    GtkScriptBridge(const GtkScriptBridge&) = delete;
    GtkScriptBridge& operator=(const GtkScriptBridge&) = delete;

    void set_handler(BridgeHandler handler) override { handler_ = std::move(handler); }
    void notify(std::string_view event, const Value& detail) override;

    // Installs the user scripts and message handlers into `content` for the pages of `view`.
    void attach(WebKitUserContentManager* content, WebKitWebView* view);

  private:
    static gboolean on_call(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
    static void on_console(WebKitUserContentManager*, WebKitJavascriptResult* message,
                           gpointer self);

    BridgeHandler handler_;
    WebKitWebView* view_ = nullptr;  // weak: null once the view is gone
};

}  // namespace kovrel::platform::gtk
