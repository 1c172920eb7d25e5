/*
 * Passes the page's web messages to a WebMessageRouter and posts replies and host events back as
 * JSON. set_handler makes the router that receive needs, and attach supplies the view that carries
 * replies and events. A shared page-load count ties each reply to the load that asked for it.
 */
#include "platform/windows/win_script_bridge.hpp"

#include <iostream>

#include "app_origin.hpp"
#include "platform/windows/text.hpp"

namespace kovrel::platform::windows {

void WinScriptBridge::set_handler(BridgeHandler handler) {
    handler_ = std::move(handler);
    router_ = std::make_unique<WebMessageRouter>(std::string(kAppOrigin), handler_);
}

void WinScriptBridge::attach(ICoreWebView2* view) {
    view_ = ComPtr<ICoreWebView2>::retain(view);
}

// Raising the count outdates replies still due: one asked for in load 3 finds 4 and is dropped.
void WinScriptBridge::detach() {
    view_.reset();
    ++*page_load_;
}

void WinScriptBridge::receive(std::string_view source, std::string_view json) {
    if (!router_) {
        std::cerr << "Kovrel: a page message came before the host could serve it" << std::endl;
        return;
    }
    // The reply goes to the page that asked, from the main thread; a reply that is due after the
    // window went or the page was reloaded has nobody to reach.
    ComPtr<ICoreWebView2> view = view_;
    // Weak, so that a reply arriving after the bridge was destroyed finds no count and stops.
    const std::weak_ptr<unsigned> load = page_load_;
    const unsigned asked_in = *page_load_;
    router_->receive(source, json, [view, load, asked_in](std::string reply) {
        const auto current = load.lock();
        if (!view || !current || *current != asked_in)
            return;
        const HRESULT posted = view->PostWebMessageAsJson(to_utf16(reply).c_str());
        if (FAILED(posted)) {
            std::cerr << "Kovrel: cannot answer the page: " << system_error_text(posted)
                      << std::endl;
        }
    });
}

void WinScriptBridge::notify(std::string_view event, const Value& detail) {
    // Events are not queued: without a view, or on a foreign page, they are dropped.
    if (!view_)
        return;
    CoString source;
    if (FAILED(view_->get_Source(source.put())) || !is_app_uri(to_utf8(source.get())))
        return;
    view_->PostWebMessageAsJson(to_utf16(WebMessageRouter::event_json(event, detail)).c_str());
}

}  // namespace kovrel::platform::windows
