#include <memory>

#include "platform/gtk/dialog_responder.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/gtk_printer.hpp"
#include "platform/gtk/gtk_script_bridge.hpp"
#include "platform/gtk/gtk_window_shell.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "platform/platform.hpp"

namespace kovrel::platform {
namespace {

class GtkPlatform final : public Platform {
  public:
    explicit GtkPlatform(const PlatformOptions& options)
        : paths_(options.application_id),
          responder_(optional_path(options.dialog_script_path),
                     optional_path(options.dialog_log_path)),
          dialogs_(responder_),
          printer_(responder_),
          shell_(paths_, dialogs_, printer_, bridge_) {}

    WindowShell& shell() override { return shell_; }
    ScriptBridge& bridge() override { return bridge_; }
    Dialogs& dialogs() override { return dialogs_; }
    Printer& printer() override { return printer_; }
    const Paths& paths() const override { return paths_; }

  private:
    static std::optional<std::filesystem::path> optional_path(const std::string& path) {
        if (path.empty())
            return std::nullopt;
        return std::filesystem::path(path);
    }

    XdgPaths paths_;
    gtk::DialogResponder responder_;  // the scripted answers, for the dialogs and the printer
    gtk::GtkDialogs dialogs_;
    gtk::GtkPagePrinter printer_;
    gtk::GtkScriptBridge bridge_;
    gtk::GtkWindowShell shell_;
};

}  // namespace

std::unique_ptr<Platform> create_platform(const PlatformOptions& options) {
    return std::make_unique<GtkPlatform>(options);
}

}  // namespace kovrel::platform
