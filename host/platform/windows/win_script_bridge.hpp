// The script bridge on WebView2: the page's calls arrive as web messages
// ({"id", "message"}, see web_message_router.hpp), are served by the host's handler and answered
// with PostWebMessageAsJson. The page builds its `kovrelHost` object over chrome.webview itself.
// Only the application's own page is served: the router checks each message's source.
#pragma once

#include <memory>

#include "bridge/web_message_router.hpp"
#include "platform/script_bridge.hpp"
#include "platform/windows/webview2.hpp"

namespace kovrel::platform::windows {

class WinScriptBridge final : public ScriptBridge {
  public:
    void set_handler(BridgeHandler handler) override;
    void notify(std::string_view event, const Value& detail) override;

    // The web view whose messages to serve (once it exists), and none once it is gone.
    void attach(ICoreWebView2* view);
    void detach();

    // A web message: the sending document's address and the message as JSON. Messages that are
    // plain texts are the shell's own (see the window shell) and never reach here.
    void receive(std::string_view source, std::string_view json);

    // A new document is loading: replies still due to the previous one are dropped.
    void page_loaded() { ++*page_load_; }

  private:
    BridgeHandler handler_;
    std::unique_ptr<WebMessageRouter> router_;
    ComPtr<ICoreWebView2> view_;
    // Replies for an earlier page load must not reach a later one; each navigation counts.
    std::shared_ptr<unsigned> page_load_ = std::make_shared<unsigned>(0);
};

}  // namespace kovrel::platform::windows
