/*
 * Shows message boxes and the Save-As dialog modally, and lets a DialogResponder answer them in
 * place of a user. The show_ methods post to the main thread, where message_now() and save_now()
 * block until the dialog closes and the result goes to the callback. When the responder is
 * scripted, a timer running inside the dialog's own modal loop polls for the answer and closes the
 * dialog from there. Whichever way a dialog ends, its outcome is logged through the responder
 * before it is returned.
 */
#include "platform/windows/win_dialogs.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <iostream>
#include <memory>

#include "platform/windows/text.hpp"
#include "platform/windows/webview2.hpp"
#include "dialog_log.hpp"
#include "webview/dialog_plan.hpp"

namespace kovrel::platform::windows {
namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect exists only in Common Controls 6, which the executable's manifest asks for.
// It is looked up rather than linked, so a missing manifest costs the box its looks, not the
// program its start.
TaskDialogIndirectFunction task_dialog_function() {
    // Looked up once, and a failed lookup is remembered as null for the life of the process. The
    // library is never freed, so the pointer stays valid.
    static const TaskDialogIndirectFunction function = [] {
        HMODULE controls = LoadLibraryW(L"comctl32.dll");
        return controls == nullptr ? nullptr
                                   : reinterpret_cast<TaskDialogIndirectFunction>(
                                         reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
    }();
    return function;
}

// Lives on message_now()'s stack and reaches the callback by address, which holds because the task
// dialog call does not return before the box has closed.
struct MessageBoxRun {
    DialogResponder::Wait wait;
};

// With TDF_CALLBACK_TIMER set, the task dialog sends TDN_TIMER about every 200 milliseconds, and
// each one polls the script. An answer becomes a button click, so the box closes the way it would
// for a user and reports that button; any action but cancel counts as OK.
HRESULT CALLBACK on_task_dialog(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    if (notification != TDN_TIMER || data == 0)
        return S_OK;
    auto* run = reinterpret_cast<MessageBoxRun*>(data);
    if (const auto answer = run->wait.poll()) {
        const int button = answer->action == DialogAnswer::Action::cancel ? IDCANCEL : IDOK;
        SendMessageW(dialog, TDM_CLICK_BUTTON, static_cast<WPARAM>(button), 0);
    }
    return S_OK;
}

// The message box without Common Controls 6. A scripted answer closes it through a timer.
int plain_message_box(HWND owner, const std::wstring& text, const std::wstring& title,
                      const MessageDialogOptions& options, DialogResponder& responder) {
    UINT style = MB_RTLREADING | MB_RIGHT | MB_SETFOREGROUND;
    style |= options.buttons == MessageButtons::ok ? MB_OK : MB_OKCANCEL;
    style |= options.kind == MessageKind::error     ? MB_ICONERROR
             : options.kind == MessageKind::warning ? MB_ICONWARNING
                                                    : MB_ICONINFORMATION;
    if (responder.scripted()) {
        // Shared, because the timer's callback holds its own copy and may still be called after
        // this function has returned.
        auto wait = std::make_shared<DialogResponder::Wait>(responder.wait());
        const DWORD thread = GetCurrentThreadId();
        // Has to be set up before MessageBoxW, which blocks; the box's own message loop then runs
        // the timer. The callback returns true to be called again and false to stop.
        repeat_on_this_thread(kDialogPollInterval.count(), [wait, thread] {
            const auto answer = wait->poll();
            if (!answer)
                return true;
            // The box is this thread's topmost dialog window.
            struct Search {
                HWND found = nullptr;
            } search;
            EnumThreadWindows(
                thread,
                [](HWND window, LPARAM data) -> BOOL {
                    // The dialog class name has 6 characters. A longer name is cut to 15, which
                    // still cannot match by mistake.
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (std::wstring_view(name) == L"#32770") {
                        reinterpret_cast<Search*>(data)->found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) {
                // Posted rather than sent, so the box handles the command from its own loop once
                // this callback has returned.
                PostMessageW(search.found, WM_COMMAND,
                             answer->action == DialogAnswer::Action::cancel ? IDCANCEL : IDOK, 0);
            }
            return false;
        });
    }
    return MessageBoxW(owner, text.c_str(), title.c_str(), style);
}

}  // namespace

// Tries the task dialog first and falls back to the plain box both when the function is absent and
// when the call fails. Only IDOK counts as agreement: cancelling, or a box that could not be shown
// at all, gives false.
bool WinDialogs::message_now(const MessageDialogOptions& options) {
    const std::wstring text = to_utf16(right_to_left_lines(options.message));
    const std::wstring title = to_utf16(options.title);
    int button = IDCANCEL;
    if (const TaskDialogIndirectFunction task_dialog = task_dialog_function()) {
        MessageBoxRun run{responder_.wait()};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner_;
        // Cancellation lets Esc and the close button work even when OK is the only button.
        // Placement relative to a window needs an owner, so it is left out when there is none.
        config.dwFlags = TDF_RTL_LAYOUT | TDF_ALLOW_DIALOG_CANCELLATION |
                         (owner_ != nullptr ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
        config.dwCommonButtons = options.buttons == MessageButtons::ok
                                     ? TDCBF_OK_BUTTON
                                     : TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = options.kind == MessageKind::error     ? TD_ERROR_ICON
                             : options.kind == MessageKind::warning ? TD_WARNING_ICON
                                                                    : TD_INFORMATION_ICON;
        config.pszContent = text.c_str();
        config.nDefaultButton = IDOK;
        if (responder_.scripted()) {
            // Without a script there is neither timer nor callback, and only the user can close
            // the box.
            config.dwFlags |= TDF_CALLBACK_TIMER;
            config.pfCallback = &on_task_dialog;
            config.lpCallbackData = reinterpret_cast<LONG_PTR>(&run);
        }
        if (FAILED(task_dialog(&config, &button, nullptr, nullptr))) {
            button = plain_message_box(owner_, text, title, options, responder_);
        }
    } else {
        button = plain_message_box(owner_, text, title, options, responder_);
    }
    const bool ok = button == IDOK;
    responder_.log(message_log_record(options, ok));
    return ok;
}

void WinDialogs::show_message(const MessageDialogOptions& options, MessageDone done) {
    // The options are copied and the callback is moved into the task, since the caller's own may
    // be gone when it runs. This object is captured by pointer and has to outlive the queued task.
    main_thread_.post([this, options, done = std::move(done)]() mutable {
        const bool ok = message_now(options);
        done(ok);
    });
}

// Returns the chosen path, or nothing when the dialog was cancelled or failed. COM must already be
// initialised on the calling thread.
std::optional<std::string> WinDialogs::save_now(const SaveDialogOptions& options) {
    ComPtr<IFileSaveDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IFileSaveDialog),
                                      reinterpret_cast<void**>(dialog.put()));
    if (FAILED(result)) {
        std::cerr << "Kovrel: cannot open the Save-As dialog: " << system_error_text(result)
                  << std::endl;
        responder_.log(save_log_record(options, std::nullopt));
        return std::nullopt;
    }

    const std::vector<FileTypeSpec> file_types = file_type_specs(options.filters);
    // COMDLG_FILTERSPEC holds bare pointers, so `texts` owns the strings and must stay alive and
    // unchanged while the dialog uses them. Type i has its name at 2i and its pattern at 2i + 1:
    // type 1 uses entries 2 and 3. The pointers are taken in a second loop, after the vector has
    // stopped growing, because growth can move the characters of short strings.
    std::vector<std::wstring> texts;
    texts.reserve(file_types.size() * 2);
    std::vector<COMDLG_FILTERSPEC> types;
    for (const FileTypeSpec& file_type : file_types) {
        texts.push_back(to_utf16(file_type.name));
        texts.push_back(to_utf16(file_type.pattern));
    }
    for (std::size_t i = 0; i < file_types.size(); ++i)
        types.push_back(COMDLG_FILTERSPEC{texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        // The dialog counts file types from 1, so this selects the first one, the same type that
        // default_extension below is given as index 0.
        dialog->SetFileTypeIndex(1);
    }
    // With a default extension, the dialog adds the chosen type's extension to a bare name.
    const std::string extension = default_extension(options.filters, 0);
    if (!extension.empty())
        dialog->SetDefaultExtension(to_utf16(extension).c_str());
    FILEOPENDIALOGOPTIONS flags = 0;
    // The dialog's preset options are read first so that the new ones add to them.
    // FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which is read at the
    // end, and FOS_NOCHANGEDIR keeps browsing from changing the process's working directory.
    dialog->GetOptions(&flags);
    dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR |
                       FOS_PATHMUSTEXIST);
    if (!options.title.empty())
        dialog->SetTitle(to_utf16(options.title).c_str());
    const ProposedSave proposed = proposed_save(options.default_path);
    dialog->SetFileName(to_utf16(proposed.name).c_str());
    if (!proposed.folder.empty()) {
        ComPtr<IShellItem> folder;
        // A folder that cannot be resolved, such as one since deleted, is passed over, and the
        // dialog picks its starting folder itself.
        if (SUCCEEDED(SHCreateItemFromParsingName(to_utf16(proposed.folder).c_str(), nullptr,
                                                  __uuidof(IShellItem),
                                                  reinterpret_cast<void**>(folder.put())))) {
            dialog->SetFolder(folder.get());
        }
    }

    // The scripted answer, when the responder gives one: it decides, whatever Show reports.
    struct Scripted {
        // Cleared once Show returns, so that a timer call arriving later ends without touching the
        // closed dialog.
        bool open = true;
        // The outer optional tells whether the script answered, the inner one what it answered: a
        // path, or nothing for a cancel. While the outer one is empty, the dialog's own result
        // counts.
        std::optional<std::optional<std::string>> outcome;
    };
    auto scripted = std::make_shared<Scripted>();
    if (responder_.scripted()) {
        auto wait = std::make_shared<DialogResponder::Wait>(responder_.wait());
        // Everything is captured by value, including a counted reference to the dialog, because
        // the callback can outlast save_now().
        repeat_on_this_thread(kDialogPollInterval.count(), [scripted, wait, dialog,
                                                            filters = options.filters] {
            if (!scripted->open)
                return false;
            const auto answer = wait->poll();
            if (!answer)
                return true;
            // Turns the dialog's count from 1 into an index from 0: type 2 becomes index 1. A
            // reported 0 is kept at 0, as subtracting would wrap round to a huge unsigned number.
            UINT type_index = 1;
            dialog->GetFileTypeIndex(&type_index);
            const std::string chosen_extension =
                default_extension(filters, type_index > 0 ? type_index - 1 : 0);
            switch (answer->action) {
                // A print answer does not fit this dialog: it is noted and then handled as a
                // cancel.
                case DialogAnswer::Action::print:
                    note_unfit_answer(*answer, "Save-As dialog");
                    [[fallthrough]];
                case DialogAnswer::Action::cancel:
                    // emplace fills the outer optional with an empty inner one, meaning answered
                    // with a cancel. Assigning std::nullopt would empty the outer one and read as
                    // no answer.
                    scripted->outcome.emplace(std::nullopt);
                    break;
                case DialogAnswer::Action::save:
                    scripted->outcome.emplace(with_default_extension(answer->path, chosen_extension));
                    break;
                case DialogAnswer::Action::ok: {
                    // The proposed name in the folder the dialog shows.
                    ComPtr<IShellItem> folder;
                    CoString folder_path;
                    CoString name;
                    dialog->GetFileName(name.put());
                    if (SUCCEEDED(dialog->GetFolder(folder.put())) &&
                        SUCCEEDED(folder->GetDisplayName(SIGDN_FILESYSPATH, folder_path.put()))) {
                        std::string path = to_utf8(folder_path.get());
                        if (!path.empty() && path.back() != '\\')
                            path += '\\';
                        scripted->outcome.emplace(
                            with_default_extension(path + to_utf8(name.get()), chosen_extension));
                    } else {
                        // Without a file system path for the folder no full path can be built, so
                        // the answer becomes a cancel.
                        scripted->outcome.emplace(std::nullopt);
                    }
                    break;
                }
            }
            // Makes Show return with this code. The outcome has to be stored before, because a
            // scripted save also ends with the cancelled code.
            dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
            return false;
        });
    }

    // Blocks in the dialog's modal loop, which also runs the polling timer set up above.
    result = dialog->Show(owner_);
    scripted->open = false;
    std::optional<std::string> chosen;
    // Checked before the result of Show, which reports a cancel even when the script chose a path.
    if (scripted->outcome) {
        chosen = *scripted->outcome;
    } else if (SUCCEEDED(result)) {
        ComPtr<IShellItem> item;
        CoString path;
        if (SUCCEEDED(dialog->GetResult(item.put())) &&
            SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) {
            chosen = to_utf8(path.get());
        }
    } else if (result != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        std::cerr << "Kovrel: the Save-As dialog failed: " << system_error_text(result)
                  << std::endl;
    }
    responder_.log(save_log_record(options, chosen));
    return chosen;
}

void WinDialogs::show_save(const SaveDialogOptions& options, SaveDone done) {
    main_thread_.post([this, options, done = std::move(done)]() mutable {
        done(save_now(options));
    });
}

}  // namespace kovrel::platform::windows
