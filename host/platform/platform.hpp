// The platform layer: one interface per platform service, and the one backend built into this
// executable (GTK 3 with WebKitGTK on Linux, Win32 with WebView2 on Windows).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.hpp"
#include "platform/main_thread.hpp"
#include "platform/paths.hpp"
#include "platform/printer.hpp"
#include "platform/script_bridge.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_shell.hpp"

namespace kovrel::platform {

// The exit status of a run that failed: the start failed (no display, no web view, a broken
// configuration, the start-up thread) or the web view's process crashed while running.
inline constexpr int kStartOrWebProcessFailureExitStatus = 101;

// Settings the backend takes from the process's environment at start-up.
struct PlatformOptions {
    std::string application_id;
    // Test-only dialog responder and log (see dialog_responder.hpp); empty when not set.
    std::string dialog_script_path;
    std::string dialog_log_path;
    // `kovrel --self-check` (where has_self_check()): "first" for the tester's run, "restart" for
    // the run that run starts again to read its record back; empty otherwise. The marker is that
    // record.
    std::string self_check;
    std::string self_check_marker;
};

class Platform {
  public:
    virtual ~Platform() = default;
    virtual WindowShell& shell() = 0;
    virtual ScriptBridge& bridge() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual Printer& printer() = 0;
    virtual const Paths& paths() const = 0;
    virtual SingleInstance& instance() = 0;
    // The main thread's queue: work from other threads (the OCR reading's replies and progress)
    // reaches the page through it.
    virtual const MainThread& main_thread() const = 0;

    // Shows a message box on its own, with no main window, and waits until it is closed (used
    // before any window exists). False when there is no display to show it on.
    virtual bool show_message_and_wait(const MessageDialogOptions& options) = 0;
};

// Creates the backend's services. Nothing is shown yet and no display is needed.
std::unique_ptr<Platform> create_platform(const PlatformOptions& options);

// Whether this backend has the tester's self-check (`kovrel --self-check`).
bool has_self_check();

// Where the process's log lines go for the whole run, while the returned object lives: where the
// program runs without a console (Windows), a file in the data folder the teacher can send;
// elsewhere the standard error stream, untouched. Made before anything else.
class ProcessLog {
  public:
    virtual ~ProcessLog() = default;
};
std::unique_ptr<ProcessLog> open_process_log(std::string_view application_id);

}  // namespace kovrel::platform
