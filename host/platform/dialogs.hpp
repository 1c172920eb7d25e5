// Platform service: the native modal dialogs the page asks for (Save-As and message boxes).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows the Save-As dialog, modal to the main window. `done` receives the absolute path the
    // user confirmed, or nothing when the dialog was cancelled or closed.
    virtual void show_save(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;

    // Shows a message box, modal to the main window. `done` receives true exactly when OK closed it
    // (Cancel, Escape and the close button all give false).
    virtual void show_message(const MessageDialogOptions& options,
                              std::function<void(bool)> done) = 0;
};

}  // namespace kovrel::platform
