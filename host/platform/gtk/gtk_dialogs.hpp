// Dialogs on GTK 3: GtkFileChooserDialog for Save-As and GtkMessageDialog for message boxes, both
// modal to the main window.
#pragma once

#include <gtk/gtk.h>

#include "platform/dialogs.hpp"
#include "platform/gtk/dialog_responder.hpp"

namespace kovrel::platform::gtk {

class GtkDialogs final : public Dialogs {
  public:
    explicit GtkDialogs(DialogResponder& responder) : responder_(&responder) {}

    // The window the dialogs belong to (set by the window shell once the main window exists).
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    void show_save(const SaveDialogOptions& options, SaveDone done) override;
    void show_message(const MessageDialogOptions& options, MessageDone done) override;

  private:
    GtkWindow* parent_ = nullptr;
    DialogResponder* responder_;  // shared with the printer; owned by the platform
};

// The text a message box shows for `text`: Arabic text reads right to left on every line, even one
// that begins with a Latin word; other text is shown as it is. (The dialog log keeps `text`.)
std::string right_to_left_lines(const std::string& text);

// The name the Save-As dialog gives back for `path`: when the file name has no extension and the
// dialog offered filters, `extension` (the chosen filter's first one) is added.
std::string with_default_extension(const std::string& path, const std::string& extension);

}  // namespace kovrel::platform::gtk
