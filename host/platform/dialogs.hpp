// Platform service: the native modal dialogs the page asks for (Save-As and message boxes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "unique_function.hpp"

namespace kovrel::platform {

struct FileFilter {
    std::string name;                     // label in the dialog's file-type list
    std::vector<std::string> extensions;  // without the dot, e.g. "xlsx"
};

struct SaveDialogOptions {
    std::string title;
    std::string default_path;  // usually a bare file name, proposed as the name to save under
    std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel };

struct MessageDialogOptions {
    std::string message;  // plain text; line breaks are shown as line breaks
    std::string title;
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
};

// What a dialog hands its answer to, once.
using SaveDone = UniqueFunction<void(std::optional<std::string>)>;
using MessageDone = UniqueFunction<void(bool)>;

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows the Save-As dialog, modal to the main window. `done` receives the absolute path the
    // user confirmed, or nothing when the dialog was cancelled or closed.
    virtual void show_save(const SaveDialogOptions& options, SaveDone done) = 0;

    // Shows a message box, modal to the main window. `done` receives true exactly when OK closed it
    // (Cancel, Escape and the close button all give false).
    virtual void show_message(const MessageDialogOptions& options, MessageDone done) = 0;
};

}  // namespace kovrel::platform
