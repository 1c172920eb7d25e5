// Platform service: the script bridge between the page and the host.
//
// The bridge injects the page's global `kovrelHost` object before the page's own scripts run. Every
// call of that object becomes one message (a Value) handed to the host's handler together with a
// reply function; the page's promise resolves with the reply's value or rejects with its error
// text.
#pragma once

#include <functional>
#include <string_view>

#include "result.hpp"
#include "unique_function.hpp"
#include "value.hpp"

namespace kovrel::platform {

// The answer to one call. It owns what the answer needs (the page's reply handle), so dropping it
// unanswered releases that too; it is moved along with the work, never copied.
using BridgeReply = UniqueFunction<void(Result<Value>)>;
using BridgeHandler = std::function<void(const Value& message, BridgeReply reply)>;

class ScriptBridge {
  public:
    virtual ~ScriptBridge() = default;

    // Routes the page's calls to `handler`. Only calls from the application's own page
    // (kovrel://app) reach it; the bridge refuses all others itself.
    virtual void set_handler(BridgeHandler handler) = 0;

    // Tells the application's page that `event` happened: the page's window receives a
    // CustomEvent of that name whose `detail` is `detail` (the host's progress reports). Nothing
    // is sent to any other page.
    virtual void notify(std::string_view event, const Value& detail) = 0;
};

}  // namespace kovrel::platform
