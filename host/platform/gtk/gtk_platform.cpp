#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/gtk/dialog_responder.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/gtk_printer.hpp"
#include "platform/gtk/gtk_script_bridge.hpp"
#include "platform/gtk/gtk_window_shell.hpp"
#include "platform/linux/activation_channel.hpp"
#include "platform/linux/glib_main_thread.hpp"
#include "platform/linux/instance_lock.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "platform/platform.hpp"

namespace kovrel::platform {
namespace {

// How long a second start waits for the running program's answer.
constexpr std::chrono::milliseconds kForwardPatience{2000};

// One program per data folder on Linux: a lock file in the data folder, and a socket beside it on
// which the running program hears later starts (see instance_lock.hpp, activation_channel.hpp).
class LinuxSingleInstance final : public SingleInstance {
  public:
    LinuxSingleInstance(const Paths& paths, gtk::GtkWindowShell& shell)
        : data_dir_(paths.app_data_dir()),
          server_([&shell](const std::string& token) { return shell.bring_forward(token); }) {}

    Claim claim() override {
        auto lock = InstanceLock::acquire(data_dir_);
        if (!lock) {
            std::cerr << "Kovrel: cannot claim the data folder: " << lock.error() << std::endl;
            return Claim::unavailable;
        }
        if (!lock->has_value())
            return Claim::already_running;
        lock_ = std::move(*lock);
        return Claim::first;
    }

    void answer_later_starts() override {
        if (!lock_)
            return;
        if (const Status listening = server_.listen(data_dir_); !listening) {
            std::cerr << "Kovrel: later starts cannot bring this window forward: "
                      << listening.error() << std::endl;
        }
    }

    bool bring_running_forward() override {
        // The desktop's activation token of this start, if it was started from the desktop.
        std::string token;
        for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && is_usable_activation_token(value)) {
                token = value;
                break;
            }
        }
        const bool shown = ask_running_program_forward(data_dir_, token, kForwardPatience);
        // Without a token the desktop may keep the window where it is (focus-stealing prevention),
        // so the teacher is told as well.
        return shown && !token.empty();
    }

  private:
    std::filesystem::path data_dir_;
    std::optional<InstanceLock> lock_;
    ActivationServer server_;
};

class GtkPlatform final : public Platform {
  public:
    explicit GtkPlatform(const PlatformOptions& options)
        : application_id_(options.application_id),
          paths_(options.application_id),
          responder_(optional_path(options.dialog_script_path),
                     optional_path(options.dialog_log_path)),
          dialogs_(responder_),
          printer_(responder_),
          shell_(paths_, dialogs_, printer_, bridge_),
          instance_(paths_, shell_) {}

    WindowShell& shell() override { return shell_; }
    ScriptBridge& bridge() override { return bridge_; }
    Dialogs& dialogs() override { return dialogs_; }
    Printer& printer() override { return printer_; }
    const Paths& paths() const override { return paths_; }
    SingleInstance& instance() override { return instance_; }
    const MainThread& main_thread() const override { return main_thread_; }

    bool show_message_and_wait(const MessageDialogOptions& options) override {
        g_set_prgname(application_id_.c_str());
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        bool closed = false;
        dialogs_.show_message(options, [&closed](bool) { closed = true; });
        while (!closed)
            gtk_main_iteration();
        return true;
    }

  private:
    static std::optional<std::filesystem::path> optional_path(const std::string& path) {
        if (path.empty())
            return std::nullopt;
        return std::filesystem::path(path);
    }

    std::string application_id_;
    GlibMainThread main_thread_;
    XdgPaths paths_;
    gtk::DialogResponder responder_;  // the scripted answers, for the dialogs and the printer
    gtk::GtkDialogs dialogs_;
    gtk::GtkPagePrinter printer_;
    gtk::GtkScriptBridge bridge_;
    gtk::GtkWindowShell shell_;
    LinuxSingleInstance instance_;
};

}  // namespace

std::unique_ptr<Platform> create_platform(const PlatformOptions& options) {
    return std::make_unique<GtkPlatform>(options);
}

bool has_self_check() {
    return false;
}

std::unique_ptr<ProcessLog> open_process_log(std::string_view) {
    return std::make_unique<ProcessLog>();
}

}  // namespace kovrel::platform
