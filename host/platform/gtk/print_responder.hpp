// The dialog responder's side of printing, for end-to-end tests only: how a scripted answer works
// GTK's print dialog (see gtk_printer.hpp and dialog_responder.hpp). Production printing never
// comes here; the printer hands the open dialog over only when the responder has an answer for it.
#pragma once

#include <gtk/gtk.h>

#include "dialog_script.hpp"

namespace kovrel::platform::gtk {

// Answers the open print dialog `dialog` with `answer`:
// "print /abs/file.pdf" picks the dialog's "Print to File" printer with that file and PDF format,
// exactly as the teacher would pick them, and presses Print once the dialog has taken them in (an
// existing file is replaced without asking); "ok" presses Print with whatever the dialog shows;
// "cancel" cancels, and so does "save", which does not fit a print dialog.
void answer_print_dialog(GtkWidget* dialog, const DialogAnswer& answer);

}  // namespace kovrel::platform::gtk
