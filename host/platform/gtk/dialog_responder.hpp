// Scripted answers for native dialogs, for end-to-end tests only.
//
// The host reads two variables from its environment once at start-up (see main.cpp); nothing the
// page can reach turns this on or off:
//
//   KOVREL_DIALOG_SCRIPT=/abs/file  Every dialog is still created and shown for real. Then the file
//       is read anew and its next unused line answers the dialog: "ok" presses OK (in a Save-As
//       dialog: accepts the proposed name; in the print dialog: Print), "cancel" cancels (as Escape
//       would), "save /abs/path" accepts that path in a Save-As dialog, "print /abs/file.pdf"
//       prints to that PDF file from the print dialog (see gtk_printer.hpp). A message box takes
//       any answer but "cancel" as OK; "save" in the print dialog and "print" in a Save-As dialog
//       cancel it. The line itself is the confirmation, so no overwrite question follows. While
//       the file has no unused line, it is polled every 50 ms for up to 10 s; after that the dialog
//       is left to the user.
//   KOVREL_DIALOG_LOG=/abs/file  One JSON line is appended per dialog when it closes:
//       {"type":"save"|"message","title","kind","buttons","message","defaultPath","filters","answer"}
//       {"type":"print","orientation","answer"}
#pragma once

#include <gtk/gtk.h>

#include "dialog_script.hpp"
#include "unique_function.hpp"

namespace kovrel::platform::gtk {

class DialogResponder : public kovrel::DialogResponder {
  public:
    using AnswerDone = UniqueFunction<void(const DialogAnswer&)>;

    using kovrel::DialogResponder::DialogResponder;

    // Waits for the next scripted answer for `dialog` (shown already) and hands it to `answer`.
    // Stops waiting when the dialog goes away first.
    void await_answer(GtkWidget* dialog, AnswerDone answer);

  private:
    struct Wait;
    static gboolean first_look(gpointer data);
    static gboolean poll(gpointer data);
};

}  // namespace kovrel::platform::gtk
