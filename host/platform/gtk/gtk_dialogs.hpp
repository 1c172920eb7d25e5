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

}  // namespace kovrel::platform::gtk
