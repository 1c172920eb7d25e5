// The Windows backend: Win32 and WebView2 behind the platform interfaces.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "dialog_script.hpp"
#include "platform/platform.hpp"
#include "platform/windows/known_folder_paths.hpp"
#include "platform/windows/log_file.hpp"
#include "platform/windows/main_thread.hpp"
#include "platform/windows/self_check_run.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/win_dialogs.hpp"
#include "platform/windows/win_printer.hpp"
#include "platform/windows/win_script_bridge.hpp"
#include "platform/windows/win_window_shell.hpp"

namespace kovrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace windows;

// What the process settles before it makes anything: the taskbar identity (before any window, or
// the taskbar groups the window under the executable instead of the Start-menu shortcut) and COM
// for the dialogs and the web view.
struct ProcessSetup {
    explicit ProcessSetup(const std::string& application_id) {
        SetCurrentProcessExplicitAppUserModelID(to_utf16(application_id).c_str());
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, meaning COM was already started on this thread in the same mode, counts as
        // success too and has to be balanced by CoUninitialize just like S_OK. After a failure
        // construction goes on, and the destructor then leaves COM alone.
        com_ready = SUCCEEDED(com);
        if (!com_ready)
            std::cerr << "Kovrel: COM could not be started: " << system_error_text(com) << std::endl;
    }
    // A copy would call CoUninitialize a second time for a single start.
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;
    ~ProcessSetup() {
        if (com_ready)
            CoUninitialize();
    }
    bool com_ready = false;
};

// An empty option means that none was given; it becomes nullopt, so the responder is not handed a
// path that names nothing.
std::optional<fs::path> optional_path(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return fs::path(to_utf16(path));
}

// The match is exact and case-sensitive: "Restart", an empty text or another unknown word gives
// none, a normal run.
SelfCheckMode self_check_mode(const std::string& self_check) {
    if (self_check == "first")
        return SelfCheckMode::first_run;
    if (self_check == "restart")
        return SelfCheckMode::restart;
    return SelfCheckMode::none;
}

class WindowsPlatform final : public Platform {
  public:
    // Members are built in the order of their declaration below, whatever this list says.
    // self_check_ needs paths_ first, and responder_ asks self_check_ for its mode: in a
    // self-check the answers and the dialog log are the check's own files, and the two paths in
    // the options are ignored. main_thread_ and bridge_ are default-constructed, which is why the
    // list does not name them.
    explicit WindowsPlatform(const PlatformOptions& options)
        : setup_(options.application_id),
          paths_(options.application_id),
          self_check_(self_check_mode(options.self_check), options.self_check_marker,
                      fs::path(to_utf16(paths_.app_data_dir()))),
          responder_(self_check_.mode() != SelfCheckMode::none
                         ? std::optional<fs::path>(self_check_.answers())
                         : optional_path(options.dialog_script_path),
                     self_check_.mode() != SelfCheckMode::none
                         ? std::optional<fs::path>(self_check_.dialog_log())
                         : optional_path(options.dialog_log_path)),
          dialogs_(responder_, main_thread_),
          printer_(responder_, main_thread_),
          shell_(paths_, dialogs_, printer_, bridge_, main_thread_, self_check_),
          instance_(paths_.app_data_dir(),
                    [this] { return shell_.window(); }) {}

    WindowShell& shell() override { return shell_; }
    ScriptBridge& bridge() override { return bridge_; }
    Dialogs& dialogs() override { return dialogs_; }
    Printer& printer() override { return printer_; }
    const Paths& paths() const override { return paths_; }
    SingleInstance& instance() override { return instance_; }
    const platform::MainThread& main_thread() const override { return main_thread_; }

    bool show_message_and_wait(const MessageDialogOptions& options) override {
        dialogs_.message_now(options);
        return true;
    }

  private:
    // The order of these members is a rule. setup_ comes first, so COM starts before anything that
    // uses it and ends after shell_ and printer_ have released their web view pointers. shell_
    // follows the objects it is given, and instance_ is last because its callback reads shell_;
    // destruction runs the other way round.
    ProcessSetup setup_;
    KnownFolderPaths paths_;
    SelfCheckRun self_check_;
    DialogResponder responder_;
    windows::MainThread main_thread_;
    WinDialogs dialogs_;
    WinPrinter printer_;
    WinScriptBridge bridge_;
    WinWindowShell shell_;
    WindowsSingleInstance instance_;
};

}  // namespace

std::unique_ptr<Platform> create_platform(const PlatformOptions& options) {
    return std::make_unique<WindowsPlatform>(options);
}

bool has_self_check() {
    return true;
}

namespace {

// Without a console, the log lines go to a file the teacher can send.
class WindowsProcessLog final : public ProcessLog {
  public:
    explicit WindowsProcessLog(std::string_view application_id) : file_(application_id) {}

  private:
    LogFileWithoutConsole file_;
};

}  // namespace

std::unique_ptr<ProcessLog> open_process_log(std::string_view application_id) {
    return std::make_unique<WindowsProcessLog>(application_id);
}

}  // namespace kovrel::platform
