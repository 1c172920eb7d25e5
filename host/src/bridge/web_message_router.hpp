// The page's calls as JSON web messages, the protocol of Chromium-based web views (WebView2 and the
// Chromium test host):
//
//   page → host   {"id": <positive integer, unique per page load>, "message": <bridge message>}
//   host → page   {"id": <same id>, "ok": true, "value": <result>}
//                 {"id": <same id>, "ok": false, "error": "<error text>"}
//   host → page   {"event": "<name>", "detail": <value>}   (the page dispatches a CustomEvent)
//
// The bridge message is the one the host's BridgeHandler serves ({"op": "invoke", ...}, see
// host_api.hpp). Only messages from the application's own origin are served.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/script_bridge.hpp"
#include "value.hpp"

namespace kovrel {

class WebMessageRouter {
  public:
    // Hands the reply's JSON text to the web view.
    using PostJson = std::function<void(std::string json)>;

    // `allowed_origin`: the application's origin, as "scheme://host[:port]" without a path.
    WebMessageRouter(std::string allowed_origin, platform::BridgeHandler handler);

    // Serves one web message: `source` is where the web view says it came from (an origin or the
    // sending document's address), `json` its text. A message from any other origin, one that is
    // not JSON, or one without a valid id is dropped with a line on standard error and never
    // answered; any other is handed to the handler, whose reply (now or later, on the main thread)
    // goes to `post_json`.
    void receive(std::string_view source, std::string_view json, PostJson post_json) const;

    // True when `source` is `allowed_origin` itself or an address under it.
    bool from_allowed_origin(std::string_view source) const;

    // The JSON text of a host event.
    static std::string event_json(std::string_view event, const Value& detail);

    // The JSON text of a reply.
    static std::string reply_json(double id, const Result<Value>& result);

  private:
    std::string allowed_origin_;
    platform::BridgeHandler handler_;
};

}  // namespace kovrel
