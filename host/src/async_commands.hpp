// Host commands whose work runs off the main thread: the page's call is answered later, once, on
// the main thread.
#pragma once

#include <string_view>

#include "platform/script_bridge.hpp"
#include "value.hpp"

namespace kovrel {

class AsyncCommands {
  public:
    virtual ~AsyncCommands() = default;

    // True when `name` is one of these commands.
    virtual bool serves(std::string_view name) const = 0;

    // Runs command `name` (one that `serves`) with `args`. `reply` is called exactly once, on the
    // main thread, possibly after this returns.
    virtual void invoke(std::string_view name, const Value& args, platform::BridgeReply reply) = 0;
};

}  // namespace kovrel
