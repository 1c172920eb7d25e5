// Printing on WebView2: the system's print dialog chooses the printer and the orientation (the
// web view's own print preview reports no outcome), then ICoreWebView2_16::Print prints the page
// with those settings. With the test responder, "print /abs/file.pdf" prints to that PDF through
// PrintToPdf and "ok" prints to the default printer, without showing the dialog. The dialog log
// receives {"type":"print","orientation","answer"} as on Linux.
#pragma once

#include <windows.h>

#include "dialog_script.hpp"
#include "platform/printer.hpp"
#include "platform/windows/main_thread.hpp"
#include "platform/windows/webview2.hpp"
#include "webview/print_settings.hpp"

namespace kovrel::platform::windows {

class WinPrinter final : public Printer {
  public:
    WinPrinter(DialogResponder& responder, const MainThread& main_thread)
        : responder_(responder), main_thread_(main_thread) {}

    // The web view to print, its environment and the window the dialog belongs to.
    void attach(ICoreWebView2* view, ICoreWebView2Environment* environment, HWND owner);
    // The main window is going away: nothing prints after this.
    void detach();

    void print_page(const PrintOptions& options, PrintDone done) override;

  private:
    struct Choice {
        std::wstring printer;  // empty: the default printer
        PrintPlan plan;
    };

    void scripted_print(const PrintOptions& options, PrintDone done);
    // Shows the print dialog; nothing when it was cancelled.
    std::optional<Choice> choose(const PrintOptions& options);
    ComPtr<ICoreWebView2PrintSettings> settings_for(const PrintPlan& plan) const;
    void print_to_printer(const Choice& choice, PrintDone done);
    void print_to_pdf(const std::string& path, const PrintPlan& plan, PrintDone done);

    DialogResponder& responder_;
    const MainThread& main_thread_;
    ComPtr<ICoreWebView2> view_;
    ComPtr<ICoreWebView2Environment> environment_;
    HWND owner_ = nullptr;
};

}  // namespace kovrel::platform::windows
