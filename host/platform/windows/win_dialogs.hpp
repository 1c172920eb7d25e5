// The dialogs on Windows: the shell's Save-As dialog (IFileSaveDialog) and right-to-left message
// boxes (a task dialog where Common Controls 6 is there, MessageBoxW otherwise), modal to the main
// window. Calls from the page arrive inside WebView2's event handlers, where a modal loop must not
// run: every dialog is posted to the message loop and shown from there.
#pragma once

#include <windows.h>

#include "dialog_script.hpp"
#include "platform/dialogs.hpp"
#include "platform/windows/main_thread.hpp"

namespace kovrel::platform::windows {

class WinDialogs final : public Dialogs {
  public:
    WinDialogs(DialogResponder& responder, const MainThread& main_thread)
        : responder_(responder), main_thread_(main_thread) {}

    // The window the dialogs belong to (none before the main window exists).
    void set_owner(HWND owner) { owner_ = owner; }

    void show_save(const SaveDialogOptions& options, SaveDone done) override;
    void show_message(const MessageDialogOptions& options, MessageDone done) override;

    // Shows a message box at once and returns when it is closed: true when OK closed it. For the
    // message loop itself or before any window exists, never from a WebView2 event handler.
    bool message_now(const MessageDialogOptions& options);
    std::optional<std::string> save_now(const SaveDialogOptions& options);

  private:
    DialogResponder& responder_;
    const MainThread& main_thread_;
    HWND owner_ = nullptr;
};

}  // namespace kovrel::platform::windows
