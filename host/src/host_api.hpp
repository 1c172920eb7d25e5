// What the page's `kovrelHost` object can ask of the host: the file commands, the dialogs and the
// per-user paths. Each call arrives as one message from the script bridge:
//
//   {"op": "invoke", "command": <name>, "args": {...}}
//   {"op": "dialog.save", "options": {"defaultPath", "filters": [{"name", "extensions": [...]}],
//   "title"}}
//   {"op": "dialog.message", "options": {"message", "title", "kind", "buttons"}}
//   {"op": "path.appDataDir"}
//   {"op": "path.join", "dir": <string>, "name": <string>}
//   {"op": "print", "options": {"orientation": "portrait" | "landscape"}}
//
// and is answered once, with a value or an error text.
#pragma once

#include "async_commands.hpp"
#include "command_table.hpp"
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/printer.hpp"
#include "platform/script_bridge.hpp"
#include "value.hpp"

namespace kovrel {

class HostApi {
  public:
    HostApi(const CommandTable& commands, platform::Dialogs& dialogs, platform::Printer& printer,
            const platform::Paths& paths)
        : commands_(commands), dialogs_(dialogs), printer_(printer), paths_(paths) {}

    // Serves one message; `reply` is called exactly once, possibly later (dialogs answer when the
    // user has closed them, a print when it has been printed).
    void handle(const Value& message, platform::BridgeReply reply);

    // Commands answered later (the OCR reading), served before the command table. Not owned.
    void set_async_commands(AsyncCommands* commands) { async_commands_ = commands; }

  private:
    void print(const Value* options, platform::BridgeReply reply);

    const CommandTable& commands_;
    platform::Dialogs& dialogs_;
    platform::Printer& printer_;
    const platform::Paths& paths_;
    AsyncCommands* async_commands_ = nullptr;
    bool printing_ = false;  // one print at a time: a second one is refused while the first runs
};

// The Save-As options of a page's `dialog.save` call (all optional; the title defaults to
// "Kovrel").
Result<platform::SaveDialogOptions> save_dialog_options(const Value* options);

// The options of a page's `dialog.message` call: `message` is required; `title` defaults to
// "Kovrel", `kind` ("info", "warning", "error") to "info", `buttons` ("ok", "okcancel") to "ok".
Result<platform::MessageDialogOptions> message_dialog_options(const Value* options);

// The options of a page's `print` call (optional): `orientation` ("portrait", "landscape")
// defaults to "portrait".
Result<platform::PrintOptions> print_options(const Value* options);

// "portrait" or "landscape".
const char* orientation_name(platform::PageOrientation orientation);

}  // namespace kovrel
