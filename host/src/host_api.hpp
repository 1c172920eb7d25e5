// What the page's `kovrelHost` object can ask of the host: the file commands, the dialogs and the
// per-user paths. Each call arrives as one message from the script bridge:
//
//   {"op": "invoke", "command": <name>, "args": {...}}
//   {"op": "dialog.save", "options": {"defaultPath", "filters": [{"name", "extensions": [...]}],
//   "title"}}
//   {"op": "dialog.message", "options": {"message", "title", "kind", "buttons"}}
//   {"op": "path.appDataDir"}
//   {"op": "path.join", "dir": <string>, "name": <string>}
//
// and is answered once, with a value or an error text.
#pragma once

#include "command_table.hpp"
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/script_bridge.hpp"
#include "value.hpp"

namespace kovrel {

class HostApi {
  public:
    HostApi(const CommandTable& commands, platform::Dialogs& dialogs, const platform::Paths& paths)
        : commands_(commands), dialogs_(dialogs), paths_(paths) {}

    // Serves one message; `reply` is called exactly once, possibly later (dialogs answer when the
    // user has closed them).
    void handle(const Value& message, platform::BridgeReply reply);

  private:
    const CommandTable& commands_;
    platform::Dialogs& dialogs_;
    const platform::Paths& paths_;
};

// The Save-As options of a page's `dialog.save` call (all optional; the title defaults to
// "Kovrel").
Result<platform::SaveDialogOptions> save_dialog_options(const Value* options);

// The options of a page's `dialog.message` call: `message` is required; `title` defaults to
// "Kovrel", `kind` ("info", "warning", "error") to "info", `buttons` ("ok", "okcancel") to "ok".
Result<platform::MessageDialogOptions> message_dialog_options(const Value* options);

}  // namespace kovrel
