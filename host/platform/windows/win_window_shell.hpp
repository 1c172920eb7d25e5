// The window shell on Windows: a Win32 main window holding a WebView2 controller. The page is
// served from the asset table at the application's https origin through WebResourceRequested
// (nothing goes to the network), the bridge is the page's web messages, and closing goes through
// the close sequence (see close_sequence.hpp) with the page's flush as a message round trip.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/close_sequence.hpp"
#include "platform/paths.hpp"
#include "platform/window_shell.hpp"
#include "platform/windows/main_thread.hpp"
#include "platform/windows/self_check_run.hpp"
#include "platform/windows/webview2.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/win_dialogs.hpp"
#include "platform/windows/win_printer.hpp"
#include "platform/windows/win_script_bridge.hpp"
#include "webview/startup_failure.hpp"

namespace kovrel::platform::windows {

// The window class of the main window; the application's icon is resource 1 of the executable.
inline constexpr wchar_t kMainWindowClass[] = L"KovrelMainWindow";
inline constexpr int kApplicationIconResource = 1;

class WinWindowShell final : public WindowShell, private CloseActions {
  public:
    WinWindowShell(const Paths& paths, WinDialogs& dialogs, WinPrinter& printer,
                   WinScriptBridge& bridge, const MainThread& main_thread, SelfCheckRun& self_check)
        : paths_(paths),
          dialogs_(dialogs),
          printer_(printer),
          bridge_(bridge),
          main_thread_(main_thread),
          self_check_(self_check) {}
    ~WinWindowShell() override;

    Status start(const HostConfig& config) override;
    int run() override;
    Engine web_view_engine() const override;

    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM, LPARAM);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    Status create_window();
    HRESULT create_web_view();
    HRESULT create_controller();
    using StartStep = HRESULT (WinWindowShell::*)();
    // A failed creation of the environment or controller: tried again later while the answer is
    // the busy data folder of a run that is still ending, else the start fails.
    void retry_or_fail(HRESULT result, const char* what, StartStep again);
    void probe_close_flush();
    HRESULT on_controller(ICoreWebView2Controller* controller);
    void filter_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
    void on_web_process_gone(const char* what);
    void wait_for_browser_exit();
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_text_message(const std::string& text);
    void fit_web_view();

    // A problem that ends the program: its notice is shown from the loop, then the window closes
    // and run() returns 101.
    void fail(WebViewStartProblem problem, const std::string& diagnostic);

    void request_close(const char* why);
    void take(CloseSequence::Step step);
    void ask_page_to_flush() override;
    void ask_teacher() override;
    void close_window() override;
    void finish_self_check();

    const Paths& paths_;
    WinDialogs& dialogs_;
    WinPrinter& printer_;
    WinScriptBridge& bridge_;
    const MainThread& main_thread_;
    SelfCheckRun& self_check_;
    const HostConfig* config_ = nullptr;
    WebView2Loader loader_;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    int exit_status_ = 0;
    bool failing_ = false;

    // Starting while a previous run's browser still holds the data folder.
    int start_failures_ = 0;
    ULONGLONG first_start_failure_ = 0;
    StartStep retry_ = nullptr;
    std::uint64_t self_check_flush_token_ = 0;
    // Leaving only once the browser process has let the data folder go (bounded).
    bool watching_browser_exit_ = false;
    bool browser_exited_ = false;
    bool restart_self_check_ = false;
    std::string context_menu_mode_;  // how the right-click menu is filtered, for the self-check

    CloseSequence close_;
    bool page_running_ = false;  // true once the page has loaded, false once its process is gone
    std::uint64_t flush_token_ = 0;
};

}  // namespace kovrel::platform::windows
