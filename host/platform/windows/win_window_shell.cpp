/*
 * Runs the main window and the web view inside it, from the first runtime check to the exit
 * status. start makes the window and sets off a chain of asynchronous steps (environment,
 * controller, event handlers, first navigation) whose results arrive only while run pumps messages
 * on the same thread. Closing is driven by close_: each event is reported to it and take carries
 * out the step it returns, such as asking the page to save or asking the teacher. The page answers
 * in plain-text messages that are matched by token. A self-check uses the same paths and writes a
 * report.
 */
#include "platform/windows/win_window_shell.hpp"

#include <shlwapi.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include "app_origin.hpp"
#include "platform/platform.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/text.hpp"
#include "webview/asset_response.hpp"
#include "webview/close_flush.hpp"
#include "webview/context_menu_policy.hpp"
#include "webview/guarded_call.hpp"
#include "webview/page_console.hpp"
#include "webview/startup_retry.hpp"
#include "webview/window_focus.hpp"

namespace kovrel::platform::windows {
namespace {

// The ids must differ and not be zero: WM_TIMER tells the timers apart by them, and setting an id
// again restarts that timer instead of adding one.
constexpr UINT_PTR kFlushTimer = 1;
constexpr UINT_PTR kRetryTimer = 2;
constexpr UINT_PTR kSelfCheckFlushTimer = 3;

// user32 functions Windows 10 before 1607 lacks are looked up when the program runs: imported
// normally, a missing one would stop kovrel.exe before it could say anything.
template <typename Function>
Function user32_function(const char* name) {
    // user32 is already loaded in a process with windows, so a plain handle does and there is
    // nothing to release. The caller must be ready for null, both for a missing module and for a
    // missing function.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

UINT system_dpi() {
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    // Looked up once, on the first call. Without the function the screen's device context gives
    // the horizontal dots per inch, and 96, a scale of 100 %, is the last resort.
    static const auto get = user32_function<GetDpiForSystemFunction>("GetDpiForSystem");
    if (get != nullptr)
        return get();
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void adjust_frame(RECT& frame, DWORD style, DWORD extended, UINT dpi) {
    using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // Grows the wanted inner area to the outer frame, in place. Left and top usually turn
    // negative, so the caller takes the size from the differences. The fallback cannot heed dpi
    // and uses the system's own metrics.
    static const auto adjust = user32_function<AdjustFunction>("AdjustWindowRectExForDpi");
    if (adjust != nullptr) {
        adjust(&frame, style, FALSE, extended, dpi);
    } else {
        AdjustWindowRectEx(&frame, style, FALSE, extended);
    }
}

// What ExecuteScript is handed: it reports only a script that could not be run at all.
ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> script_outcome(const char* what) {
    // Only the pointer what is captured and the handler runs later, so the text has to outlive the
    // call; the callers here pass string literals.
    return make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [what](HRESULT result, LPCWSTR) {
            if (FAILED(result)) {
                std::cerr << "Kovrel: cannot run " << what << " in the page: "
                          << system_error_text(static_cast<DWORD>(result)) << std::endl;
            }
            return S_OK;
        });
}

bool succeeded_or_log(HRESULT result, const char* what) {
    if (SUCCEEDED(result))
        return true;
    std::cerr << "Kovrel: " << what << ": " << system_error_text(static_cast<DWORD>(result))
              << std::endl;
    return false;
}

}  // namespace

// After a normal run WM_DESTROY has already cleared both members and nothing happens here.
// Otherwise DestroyWindow sends WM_DESTROY from inside this destructor, and its handler still uses
// the printer, the bridge and the dialogs, which therefore have to outlive the shell.
WinWindowShell::~WinWindowShell() {
    if (controller_)
        controller_->Close();
    if (window_ != nullptr)
        DestroyWindow(window_);
}

Status WinWindowShell::start(const HostConfig& config) {
    // Only the address is kept, and callbacks read it until the window is gone, so the config has
    // to outlive the shell.
    config_ = &config;
    std::string version;
    std::string diagnostic;
    const WebViewStartProblem problem = loader_.probe(version, diagnostic);
    if (self_check_.mode() != SelfCheckMode::none) {
        self_check_.report().set("runtime",
                                 problem == WebViewStartProblem::none ? ProbeState::passed
                                                                      : ProbeState::failed,
                                 problem == WebViewStartProblem::none ? version : diagnostic);
    }
    if (problem != WebViewStartProblem::none) {
        if (self_check_.mode() != SelfCheckMode::none) {
            self_check_.report().skip_rest("needs the WebView2 runtime");
            self_check_.write_report(config.version.text(), std::string(kAppOrigin));
        } else {
            MessageDialogOptions notice;
            notice.message = std::string(start_problem_notice(problem));
            notice.title = config.product_name;
            notice.kind = MessageKind::error;
            dialogs_.message_now(notice);
        }
        // No window has been made at this point, so the caller gets the Error and there is nothing
        // to pump messages for.
        return Error{diagnostic};
    }
    std::cerr << "Kovrel: WebView2 runtime " << version << std::endl;

    Status created = create_window();
    if (created) {
        // A good result only says that the web view was asked for. Later failures no longer reach
        // the returned Status; they go through fail and the exit status.
        const HRESULT result = create_web_view();
        // Asked with failure 1 and 0 ms elapsed just to learn whether this error is worth another
        // try. retry_or_fail then counts the same failure itself, reaches the same figures and
        // sets the timer. created stays good, because the retry needs the message loop to run.
        if (FAILED(result) && startup_retry_pause(static_cast<std::uint32_t>(result), 1,
                                                  std::chrono::milliseconds{0})) {
            retry_or_fail(result, "cannot create the web view's environment",
                          &WinWindowShell::create_web_view);
        } else if (FAILED(result)) {
            created = Error{"cannot create the web view: " +
                            system_error_text(static_cast<DWORD>(result))};
        }
    }
    if (!created && self_check_.mode() == SelfCheckMode::none) {
        MessageDialogOptions notice;
        notice.message = std::string(start_problem_notice(WebViewStartProblem::failed));
        notice.title = config.product_name;
        notice.kind = MessageKind::error;
        dialogs_.message_now(notice);
    }
    return created;
}

int WinWindowShell::run() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison with 0 ends the loop for
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A start right after this one (the self-check's restart, a teacher reopening at once) finds
    // the web view's data folder free.
    wait_for_browser_exit();
    // Started only after the wait, because the new process opens the same data folder.
    if (restart_self_check_)
        self_check_.start_restart();
    return exit_status_;
}

void WinWindowShell::wait_for_browser_exit() {
    // Without a registered exit event the flag could not change, and the wait would last its full
    // length for nothing.
    if (!watching_browser_exit_ || browser_exited_)
        return;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(kBrowserExitWait.count());
    MSG message;
    while (!browser_exited_ && GetTickCount64() < until) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // run has already left its loop, so a further WM_QUIT says nothing new. What ends this
            // loop is the exit event or the time limit.
            if (message.message == WM_QUIT)
                continue;
            // The exit event itself is delivered through this thread's messages; a plain sleep
            // would not let it in.
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else {
            // Wakes for any input or after 20 ms, so the time limit is looked at again even when
            // no message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    if (!browser_exited_) {
        std::cerr << "Kovrel: the web view's browser process had not ended after "
                  << kBrowserExitWait.count() << " ms; leaving without it" << std::endl;
    }
}

Status WinWindowShell::create_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &WinWindowShell::window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIconResource));
    window_class.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kApplicationIconResource), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour is given to a window class as its index plus one, which keeps index 0 apart
    // from a null brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kMainWindowClass;
    // A class name can be registered only once in a process, and it is not unregistered here, so a
    // second call would fail at this point.
    if (RegisterClassExW(&window_class) == 0)
        return Error{"cannot register the window class: " + system_error_text(GetLastError())};

    // The restore size is the web view's area, 1280 x 800 logical pixels at the system's scale.
    const WindowSettings& settings = config_->main_window;
    const UINT dpi = system_dpi();
    // Right to left like the page; WS_EX_NOINHERITLAYOUT keeps the web view's own window from
    // being mirrored (a mirrored web view would draw the page back to front).
    const DWORD extended = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT | WS_EX_APPWINDOW;
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // The sizes are logical pixels at 96 dpi: at 144 dpi a width of 1280 becomes 1280 * 144 / 96 =
    // 1920 and a height of 800 becomes 1200.
    RECT frame{0, 0, MulDiv(settings.inner_width, static_cast<int>(dpi), 96),
               MulDiv(settings.inner_height, static_cast<int>(dpi), 96)};
    adjust_frame(frame, style, extended, dpi);
    // The last argument brings this object to window_procedure, which sets window_ during
    // WM_NCCREATE. Messages are therefore handled by this shell before the call returns, at a time
    // when there is no controller yet.
    window_ = CreateWindowExW(extended, kMainWindowClass, to_utf16(settings.title).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (window_ == nullptr)
        return Error{"cannot create the main window: " + system_error_text(GetLastError())};
    dialogs_.set_owner(window_);
    // Shown before the web view exists; the window's own background fills it until the controller
    // is made visible.
    ShowWindow(window_, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_);
    return ok_status();
}

// The return value covers only the request. The outcome reaches the handler below, which deals
// with a failure itself and returns S_OK so that it is not reported twice.
HRESULT WinWindowShell::create_web_view() {
    // The web view's user data (the page's store among it) in its own folder under LocalAppData.
    const std::wstring user_data = to_utf16(paths_.webview_data_dir());
    const auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>(
        [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result) || environment == nullptr) {
                // A null environment can come with a success code; E_FAIL stands in for it, so
                // that retry_or_fail has a failure to judge and to print.
                retry_or_fail(FAILED(result) ? result : E_FAIL,
                              "cannot create the web view's environment",
                              &WinWindowShell::create_web_view);
                return S_OK;
            }
            environment_ = ComPtr<ICoreWebView2Environment>::retain(environment);
            // A runtime without this interface leaves watching_browser_exit_ false, and run then
            // ends without waiting for the browser process.
            if (const auto watched = environment_.as<ICoreWebView2Environment5>()) {
                EventRegistrationToken token{};
                const HRESULT added = watched->add_BrowserProcessExited(
                    make_handler<ICoreWebView2BrowserProcessExitedEventHandler,
                                 ICoreWebView2Environment*,
                                 ICoreWebView2BrowserProcessExitedEventArgs*>(
                        [this](ICoreWebView2Environment*,
                               ICoreWebView2BrowserProcessExitedEventArgs*) {
                            browser_exited_ = true;
                            return S_OK;
                        })
                        .get(),
                    &token);
                watching_browser_exit_ = SUCCEEDED(added);
            }
            const HRESULT asked = create_controller();
            if (FAILED(asked))
                retry_or_fail(asked, "cannot ask for the web view", &WinWindowShell::create_controller);
            return S_OK;
        });
    return loader_.create_environment(user_data, nullptr, done.get());
}

HRESULT WinWindowShell::create_controller() {
    // The window may have been destroyed between the environment's arrival and this call, or
    // before a retry by timer.
    if (!environment_ || window_ == nullptr)
        return E_UNEXPECTED;
    const auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      HRESULT, ICoreWebView2Controller*>(
        [this](HRESULT error, ICoreWebView2Controller* controller) -> HRESULT {
            if (FAILED(error) || controller == nullptr) {
                retry_or_fail(FAILED(error) ? error : E_FAIL, "cannot create the web view",
                              &WinWindowShell::create_controller);
                return S_OK;
            }
            // Unlike a failed creation, a failed set-up is not tried again: the program ends
            // through fail.
            const HRESULT set_up = on_controller(controller);
            if (!succeeded_or_log(set_up, "cannot set the web view up"))
                fail(WebViewStartProblem::failed, "the web view could not be set up");
            return S_OK;
        });
    return environment_->CreateCoreWebView2Controller(window_, created.get());
}

// Shared by both creation steps: the count and the time of the first failure run on from one to
// the other. With failures at ticks 10000 and 10400, startup_retry_pause is asked about failure 1
// after 0 ms, then failure 2 after 400 ms, and an empty answer means to give up.
void WinWindowShell::retry_or_fail(HRESULT result, const char* what, StartStep again) {
    const ULONGLONG now = GetTickCount64();
    if (start_failures_ == 0)
        first_start_failure_ = now;
    ++start_failures_;
    std::cerr << "Kovrel: " << what << ": " << system_error_text(static_cast<DWORD>(result))
              << std::endl;
    const auto pause =
        startup_retry_pause(static_cast<std::uint32_t>(result), start_failures_,
                            std::chrono::milliseconds(now - first_start_failure_));
    // The retry hangs on a window timer, so without a window, or once the program is ending, there
    // is nothing to wait for.
    if (pause && window_ != nullptr && !failing_) {
        std::cerr << "Kovrel: the web view's data folder is still held by a run that is ending; "
                  << "trying again in " << pause->count() << " ms" << std::endl;
        // Stored as a member function pointer, so that the timer repeats just the step that
        // failed: a controller failure does not make a new environment.
        retry_ = again;
        SetTimer(window_, kRetryTimer, static_cast<UINT>(pause->count()), nullptr);
        return;
    }
    fail(WebViewStartProblem::failed, what);
}

// Sets up everything before the first navigation; an error returned from here makes
// create_controller's handler end the program.
HRESULT WinWindowShell::on_controller(ICoreWebView2Controller* controller) {
    if (window_ == nullptr)
        return S_OK;  // the window went while the web view was being made
    controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
    HRESULT result = controller_->get_CoreWebView2(view_.put());
    if (FAILED(result))
        return result;

    // Newer settings sit behind their own interfaces. Where a runtime lacks one, its query comes
    // back empty and that setting keeps the runtime's own value.
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put()))) {
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_IsScriptEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreDevToolsEnabled(config_->automation ? TRUE : FALSE);
        // Browser keys (F5 and Ctrl+R reload past the pending saves, Ctrl+P prints round the
        // program's print, find, zoom) never reach the browser; the page still gets every key.
        if (const auto keys = settings.as<ICoreWebView2Settings3>())
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        // Pupils' names are never kept as suggestions, nor passwords offered to be saved.
        if (const auto autofill = settings.as<ICoreWebView2Settings4>()) {
            autofill->put_IsGeneralAutofillEnabled(FALSE);
            autofill->put_IsPasswordAutosaveEnabled(FALSE);
        }
        // No address of the program's own pages is sent out for a reputation check.
        if (const auto reputation = settings.as<ICoreWebView2Settings8>())
            reputation->put_IsReputationCheckingRequired(FALSE);
        if (const auto pinch = settings.as<ICoreWebView2Settings5>())
            pinch->put_IsPinchZoomEnabled(FALSE);
        if (const auto swipe = settings.as<ICoreWebView2Settings6>())
            swipe->put_IsSwipeNavigationEnabled(FALSE);
    }
    // The right-click menu keeps the editing entries only; a runtime without the menu event has
    // no menu at all rather than one that reloads or prints.
    if (const auto menus = view_.as<ICoreWebView2_11>()) {
        EventRegistrationToken menu_token{};
        const HRESULT added = menus->add_ContextMenuRequested(
            make_handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2ContextMenuRequestedEventArgs*>(
                [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                    filter_context_menu(args);
                    return S_OK;
                })
                .get(),
            &menu_token);
        if (SUCCEEDED(added)) {
            context_menu_mode_ = "the menu keeps";
            for (const ContextMenuEntry entry : kept_context_menu_entries()) {
                context_menu_mode_ += context_menu_mode_.back() == 's' ? " " : ", ";
                context_menu_mode_ += context_menu_entry_name(entry);
            }
        }
    }
    // Still empty if the runtime lacks the event or if registering the handler failed; both end
    // with the default menus switched off. The text is what the self-check later reports under
    // contextmenu.
    if (context_menu_mode_.empty()) {
        if (settings)
            settings->put_AreDefaultContextMenusEnabled(FALSE);
        context_menu_mode_ = "no right-click menu (a runtime without ContextMenuRequested)";
    }

    // Dropped files are the window's, never the page's.
    if (const auto drops = controller_.as<ICoreWebView2Controller4>())
        drops->put_AllowExternalDrop(FALSE);

    // One token is reused and overwritten by the registrations below, because no handler is
    // removed singly; they go with the view.
    EventRegistrationToken token{};
    const std::wstring filter = to_utf16(std::string(kAppOrigin) + "/*");
    // Without this filter WebResourceRequested is not raised for the application's addresses. The
    // closing * covers every path below the origin, and serve then answers from the program
    // itself.
    result = view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result))
        return result;
    view_->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return serve(args);
            })
            .get(),
        &token);

    // The main window shows the application's page and nothing else: another page would lose the
    // teacher's place (there is no address bar to come back) and must never reach the bridge.
    view_->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoString uri;
                args->get_Uri(uri.put());
                const std::string target = to_utf8(uri.get());
                if (is_app_uri(target)) {
                    // Counted when the navigation starts, so a reply to the old document is
                    // dropped even if the new one fails to load.
                    bridge_.page_loaded();
                    return S_OK;
                }
                std::cerr << "Kovrel: refused to leave the application for " << target
                          << std::endl;
                args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    view_->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);  // no other windows
                return S_OK;
            })
            .get(),
        &token);
    view_->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationCompletedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = FALSE;
                args->get_IsSuccess(&success);
                // Decides whether a later close asks the page for its saves: request_close and
                // WM_QUERYENDSESSION both read it.
                page_running_ = success != FALSE;
                if (!success) {
                    COREWEBVIEW2_WEB_ERROR_STATUS status{};
                    args->get_WebErrorStatus(&status);
                    std::cerr << "Kovrel: the page did not load (web error " << status << ")"
                              << std::endl;
                }
                if (success && self_check_.mode() != SelfCheckMode::none) {
                    // The first run and the restart have different scripts; both carry the same
                    // kind of marker, and their results come back as text messages to
                    // on_text_message.
                    const std::string script =
                        self_check_.mode() == SelfCheckMode::first_run
                            ? self_check_page_script(self_check_.marker())
                            : self_check_restart_script(self_check_.marker());
                    view_->ExecuteScript(to_utf16(script).c_str(),
                                         script_outcome("the self-check").get());
                }
                return S_OK;
            })
            .get(),
        &token);
    view_->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return on_message(args);
            })
            .get(),
        &token);
    view_->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
            [this](ICoreWebView2*, IUnknown*) {
                // Posted, because closing can destroy the window and with it the controller while
                // the web view is still inside this event.
                main_thread_.post([this] { request_close("the page asked to close"); });
                return S_OK;
            })
            .get(),
        &token);
    view_->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                     ICoreWebView2ProcessFailedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                args->get_ProcessFailedKind(&kind);
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                    // Cleared before anything else, so that a close from here on does not wait for
                    // a page that cannot answer. Failures of other kinds, handled further down,
                    // leave it as it is.
                    page_running_ = false;
                    if (!close_.web_process_loss_is_failure()) {
                        // The session ends (Windows ends the browser's processes too) or the
                        // window is going: nothing to tell anybody.
                        on_web_process_gone(
                            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                ? "the web view's browser process"
                                : "the page's process");
                        return S_OK;
                    }
                    fail(WebViewStartProblem::web_process_failed,
                         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                             ? "the web view's browser process ended"
                             : "the page's process crashed");
                } else {
                    std::cerr << "Kovrel: a web view process failed (kind " << kind
                              << "); the page goes on" << std::endl;
                }
                return S_OK;
            })
            .get(),
        &token);

    // The page's console goes to the log, as on Linux: the script posts each message back as a
    // plain-text web message (see on_text_message). Added before the first navigation, so it runs
    // from the page's first line on.
    view_->AddScriptToExecuteOnDocumentCreated(
        to_utf16(webview2_console_script(kAppOrigin)).c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                     LPCWSTR>([](HRESULT added, LPCWSTR) {
            succeeded_or_log(added, "the page's console will not reach the log");
            return S_OK;
        }).get());

    // The order matters from here on: the bridge and the printer get the view, and the web view
    // its size, before Navigate lets the page run and send its first message.
    bridge_.attach(view_.get());
    printer_.attach(view_.get(), environment_.get(), window_);
    fit_web_view();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return view_->Navigate(to_utf16(config_->start_page_uri).c_str());
}

void WinWindowShell::filter_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    // A console message that yields no line is dropped, and it still does not go on to the tests
    // below.
    if (FAILED(args->get_MenuItems(items.put())) || !items)
        return;
    UINT32 count = 0;
    items->get_Count(&count);
    // From the end, so the indices still to visit stay valid.
    for (UINT32 i = count; i-- > 0;) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        if (FAILED(items->GetValueAtIndex(i, item.put())) || !item)
            continue;
        COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
        item->get_Kind(&kind);
        // Separators survive the first pass, since which of them are needed depends on the entries
        // that remain.
        if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)
            continue;
        CoString name;
        // The name, unlike the label, is not translated, so the choice does not depend on the
        // language of the runtime.
        item->get_Name(name.put());
        if (!keeps_context_menu_entry(webview2_context_menu_entry(name.get())))
            items->RemoveValueAtIndex(i);
    }
    // Separators left at either end or side by side go; nothing but separators: no menu at all.
    bool kept_any = false;
    // Starts as true so that a separator at the very top counts as a repeated one and is removed.
    bool last_was_separator = true;
    items->get_Count(&count);
    for (UINT32 i = 0; i < count;) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
        if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item)
            item->get_Kind(&kind);
        const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
        if (separator && (last_was_separator || i + 1 == count)) {
            // The next item moves into index i, so i stays and only the count goes down.
            items->RemoveValueAtIndex(i);
            --count;
            continue;
        }
        kept_any = kept_any || !separator;
        last_was_separator = separator;
        ++i;
    }
    if (!kept_any)
        args->put_Handled(TRUE);
}

void WinWindowShell::on_web_process_gone(const char* what) {
    std::cerr << "Kovrel: " << what << " ended while the program closes; nothing to report"
              << std::endl;
    // The page can answer nothing any more: what it wrote is written.
    if (close_.waiting_for_page()) {
        if (window_ != nullptr)
            KillTimer(window_, kFlushTimer);
        // The timer is stopped first, or its time limit would be reported for a wait that is
        // already over.
        take(close_.page_finished());
    }
}

WindowShell::Engine WinWindowShell::web_view_engine() const {
    // The runtime the environment was made with; unknown until it is made.
    CoString version;
    if (environment_)
        environment_->get_BrowserVersionString(version.put());
    return {"Microsoft Edge WebView2", to_utf8(version.get())};
}

HRESULT WinWindowShell::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    // Without a response set, WebView2 goes on with the request as if there were no handler, so a
    // failure here only gives up this one answer.
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put())))
        return S_OK;
    const std::string address = to_utf8(uri.get());
    const AssetResponse answer = serve_app_request(*config_, address);
    // A failed lookup is logged, but it is still answered below with its own status, reason and
    // headers.
    if (answer.status != 200)
        std::cerr << "Kovrel: cannot serve " << address << ": " << answer.error << std::endl;
    // SHCreateMemStream copies the bytes, so the stream does not depend on answer, which ends with
    // this function. The new stream arrives with one reference, which body takes over.
    ComPtr<IStream> body;
    *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size()));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment_->CreateWebResourceResponse(
        body.get(), answer.status, to_utf16(answer.reason).c_str(),
        to_utf16(answer.headers).c_str(), response.put());
    if (succeeded_or_log(made, "cannot answer the web view"))
        args->put_Response(response.get());
    return S_OK;
}

HRESULT WinWindowShell::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString source;
    args->get_Source(source.put());
    const std::string from = to_utf8(source.get());
    CoString text;
    // This succeeds only for a message that is a string: a posted text stays in the shell, while a
    // posted object fails here and goes to the bridge as JSON together with its source.
    if (SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) {
        // Plain texts are the shell's own round trips, from the application's page only.
        if (is_app_uri(from))
            on_text_message(to_utf8(text.get()));
        return S_OK;
    }
    CoString json;
    if (SUCCEEDED(args->get_WebMessageAsJson(json.put())))
        bridge_.receive(from, to_utf8(json.get()));
    return S_OK;
}

void WinWindowShell::on_text_message(const std::string& text) {
    // Three kinds of text are tried in turn: console lines, answers to a request for saves, and,
    // in a self-check only, probe results. A text that fits none of them is ignored.
    if (is_page_console_message(text)) {
        if (const auto line = page_console_web_message_line(text))
            std::cerr << *line << std::endl;
        return;
    }
    if (const auto report = parse_flush_report(text)) {
        // Zero means that no probe is running. The probe and a real close draw their tokens from
        // the same counter, so the answer to one is not taken for the other.
        if (self_check_flush_token_ != 0 && report->token == self_check_flush_token_) {
            // Cleared before the rest, so that a late timer message or a second answer finds
            // nothing to finish.
            self_check_flush_token_ = 0;
            KillTimer(window_, kSelfCheckFlushTimer);
            self_check_.report().set("flush", report->all_saved ? ProbeState::passed : ProbeState::failed,
                                     report->all_saved
                                         ? "the page answered the close's request for its saves"
                                         : "the page answered that a save failed");
            // finish_self_check destroys the window, which must not happen inside the web view's
            // own message event.
            main_thread_.post([this] { finish_self_check(); });
            return;
        }
        // If a close asked with token 4 and the next one with 5, a late answer carrying 4 is
        // dropped and the wait for 5 goes on.
        if (report->token != flush_token_ || !close_.waiting_for_page())
            return;  // the answer to an earlier close
        KillTimer(window_, kFlushTimer);
        if (!report->all_saved && close_.session_ending()) {
            std::cerr << "Kovrel: some of the page's saves failed; the session ends without them"
                      << std::endl;
        } else if (!report->all_saved) {
            std::cerr << "Kovrel: some of the page's saves still fail; asking before closing"
                      << std::endl;
        }
        // The outcome goes to close_, which picks the next step from it; posted, because that step
        // may destroy the window.
        main_thread_.post([this, saved = report->all_saved] { take(close_.page_finished(saved)); });
        return;
    }
    if (self_check_.mode() == SelfCheckMode::none)
        return;
    if (const auto probe = parse_probe_message(text)) {
        // "done" is the page script's last word and starts the check of the closing request; other
        // names are entered in the report as they come.
        if (probe->name == "done") {
            main_thread_.post([this] { probe_close_flush(); });
        } else {
            self_check_.report().set(probe->name, probe->state, probe->detail);
        }
    }
}

void WinWindowShell::probe_close_flush() {
    // The close's own round trip, run as a close runs it, under the page's policy.
    self_check_.report().set("contextmenu", ProbeState::passed, context_menu_mode_);
    self_check_flush_token_ = ++flush_token_;
    // Without a view the probe fails at once, in the same way as a script that could not be
    // started.
    const HRESULT asked =
        view_ ? view_->ExecuteScript(to_utf16(flush_request_script(self_check_flush_token_)).c_str(),
                                     script_outcome("the close's request for pending saves").get())
              : E_UNEXPECTED;
    if (FAILED(asked)) {
        self_check_flush_token_ = 0;
        self_check_.report().set("flush", ProbeState::failed,
                                 "cannot run the request: " +
                                     system_error_text(static_cast<DWORD>(asked)));
        finish_self_check();
        return;
    }
    // The limit of 10000 ms is repeated in words by the WM_TIMER branch; the two have to be
    // changed together.
    SetTimer(window_, kSelfCheckFlushTimer, 10000, nullptr);
}

void WinWindowShell::finish_self_check() {
    self_check_.check_written_files();
    const bool first = self_check_.mode() == SelfCheckMode::first_run;
    if (first) {
        // The report of the first run is written before the second run exists, so this entry is
        // left open in it.
        self_check_.report().set("restart", ProbeState::not_run,
                                 "the program starts again to read the record back");
    }
    self_check_.write_report(config_->version.text(), std::string(kAppOrigin));
    // The first run gives 0 whatever its probes found; only the restarted run turns a failed probe
    // into exit status 1.
    exit_status_ = first || self_check_.report().all_passed() ? 0 : 1;
    // Nothing of the teacher's is pending in a self-check: close without the flush.
    close_.window_closed();
    // The restart starts once this run's browser has let the data folder go (see run()).
    restart_self_check_ = first;
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void WinWindowShell::fit_web_view() {
    // WM_SIZE arrives while the window is being created, before there is a controller;
    // on_controller calls this again once there is one.
    if (!controller_ || window_ == nullptr)
        return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
}

void WinWindowShell::fail(WebViewStartProblem problem, const std::string& diagnostic) {
    std::cerr << "Kovrel: " << diagnostic << "; the program ends" << std::endl;
    // Only the first failure sets the exit status and shows a notice; later ones are just logged.
    if (failing_)
        return;
    failing_ = true;
    exit_status_ = kStartOrWebProcessFailureExitStatus;
    // The report is written at once, not in the posted work, so it is complete before the window
    // goes.
    if (self_check_.mode() != SelfCheckMode::none) {
        self_check_.report().skip_rest(diagnostic);
        self_check_.write_report(config_->version.text(), std::string(kAppOrigin));
    }
    // Shown from the loop: this may run inside a web view event.
    main_thread_.post([this, problem] {
        if (self_check_.mode() == SelfCheckMode::none && close_.may_show_dialogs()) {
            MessageDialogOptions notice;
            notice.message = std::string(start_problem_notice(problem));
            notice.title = config_->product_name;
            notice.kind = MessageKind::error;
            dialogs_.message_now(notice);
        }
        close_.window_closed();
        if (window_ != nullptr) {
            DestroyWindow(window_);
        } else {
            // WM_DESTROY normally posts the quit message. With no window left it has to be posted
            // here, or run would wait for ever.
            PostQuitMessage(exit_status_);
        }
    });
}

void WinWindowShell::request_close(const char* why) {
    if (close_.waiting_for_page()) {
        std::cerr << "Kovrel: " << why << " again; closing without waiting for the page"
                  << std::endl;
    }
    // The argument says whether there is a page that could answer at all: it is false before the
    // first successful load and after the page's process has gone.
    take(close_.close_requested(page_running_ && view_));
}

// Can be entered again from the step it carries out: when ask_page_to_flush cannot run its script,
// it reports to close_ and calls take with the next step before this call has returned.
void WinWindowShell::take(CloseSequence::Step step) {
    carry_out(step, *this);
}

void WinWindowShell::ask_page_to_flush() {
    // ExecuteScript answers before the page's promise settles; the page posts its outcome back.
    ++flush_token_;
    const HRESULT asked =
        view_->ExecuteScript(to_utf16(flush_request_script(flush_token_)).c_str(),
                             script_outcome("the request for pending saves").get());
    // No answer can come if the script was not started, so the sequence moves on at once instead
    // of waiting for the timer.
    if (!succeeded_or_log(asked, "cannot ask the page for its pending saves")) {
        take(close_.page_finished());
        return;
    }
    // Ends the wait if the page stays silent; on_text_message stops the timer when the answer
    // arrives. The answer cannot overtake the timer, because it is only delivered by the message
    // loop.
    SetTimer(window_, kFlushTimer,
             static_cast<UINT>(config_->main_window.close_flush_limit.count()), nullptr);
}

void WinWindowShell::ask_teacher() {
    if (!close_.may_show_dialogs()) {
        // Nobody can answer while the session ends: close without asking.
        std::cerr << "Kovrel: the session ends; closing without asking" << std::endl;
        // true stands for "close anyway".
        take(close_.teacher_answered(true));
        return;
    }
    MessageDialogOptions question;
    question.message = std::string(kUnsavedChangesQuestion);
    question.title = config_->product_name;
    question.kind = MessageKind::warning;
    question.buttons = MessageButtons::ok_cancel;
    // The answer comes later through the callback. A refusal is reported to close_ as well, so
    // that the sequence does not go on waiting for the teacher.
    dialogs_.show_message(question, [this](bool close_anyway) {
        if (!close_anyway)
            std::cerr << "Kovrel: the teacher keeps the program open" << std::endl;
        take(close_.teacher_answered(close_anyway));
    });
}

void WinWindowShell::close_window() {
    // Needed when the window closes before the page has answered, so that the time limit cannot
    // fire during the closing.
    if (window_ != nullptr)
        KillTimer(window_, kFlushTimer);
    if (window_ != nullptr) {
        DestroyWindow(window_);  // WM_DESTROY ends the loop
    } else {
        PostQuitMessage(exit_status_);
    }
}

LRESULT CALLBACK WinWindowShell::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* shell = static_cast<WinWindowShell*>(create->lpCreateParams);
        // Set here because CreateWindowExW has not returned yet and the messages that follow
        // already need it.
        shell->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
    }
    auto* self = reinterpret_cast<WinWindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find a null pointer. Those after WM_DESTROY find window_
    // cleared, so WM_NCDESTROY gets the default handling and does not reach the shell's handler.
    if (self == nullptr || self->window_ != window)
        return DefWindowProcW(window, message, wparam, lparam);
    // A throw must never unwind into the system's message dispatch.
    return guarded_call("the main window's message " + std::to_string(message), LRESULT{0},
                        [&] { return self->handle(message, wparam, lparam); });
}

LRESULT WinWindowShell::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            // A minimised window has an empty client area; the web view is also hidden then and
            // shown again with the next size.
            fit_web_view();
            if (controller_)
                controller_->put_IsVisible(wparam != SIZE_MINIMIZED);
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            // The web view places its pop-ups by screen position and does not notice by itself
            // that its parent has moved.
            if (controller_)
                controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // Windows suggests a rectangle that fits the new scale. Setting it sends WM_SIZE,
            // which fits the web view again.
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // The close button, Alt+F4, the taskbar: the page's pending saves go first.
            request_close("the window was asked to close");
            // Returning here keeps DefWindowProcW out, which would destroy the window at once.
            return 0;
        case WM_QUERYENDSESSION: {
            // The session is about to end: the page writes what is pending while Windows asks the
            // other programs. The window stays (the end may still be cancelled), and from now on
            // nobody is asked anything.
            std::cerr << "Kovrel: the Windows session is ending" << std::endl;
            // Only the request to the page is carried out now. Another step would be too early
            // while the end can still be cancelled; WM_ENDSESSION does the closing.
            const CloseSequence::Step step = close_.session_ending(page_running_ && view_);
            if (step == CloseSequence::Step::ask_page)
                ask_page_to_flush();
            // Agrees to the end without waiting; the page's answer arrives with later messages.
            return TRUE;
        }
        case WM_ENDSESSION:
            if (wparam == FALSE) {
                // Cancelled (another program refused, or the teacher went back): carry on.
                std::cerr << "Kovrel: the end of the session was cancelled; the program goes on"
                          << std::endl;
                // Stops the time limit of the request made in WM_QUERYENDSESSION, which would
                // otherwise go on to close a program that is staying.
                KillTimer(window_, kFlushTimer);
                close_.session_end_cancelled();
                return 0;
            }
            {
                // Windows ends the process once this returns: wait here, within the time limit,
                // for the page's answer, then close.
                const ULONGLONG until =
                    GetTickCount64() +
                    static_cast<ULONGLONG>(config_->main_window.close_flush_limit.count());
                MSG pending;
                // Messages have to be dispatched while waiting: the page's answer is one of them,
                // and so is the posted call that tells close_ about it. After the time limit the
                // closing goes on without the answer.
                while (close_.waiting_for_page() && GetTickCount64() < until) {
                    if (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
                        TranslateMessage(&pending);
                        DispatchMessageW(&pending);
                    } else {
                        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                    }
                }
                take(close_.session_ended());
            }
            return 0;
        case WM_SETFOCUS:
        case WM_ACTIVATE: {
            // After Alt+Tab or a dialog the outer window has the keyboard; the web view takes it.
            const LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
            // Done after DefWindowProcW, which on activation gives the focus to the outer window
            // and would take it back from the web view.
            if (focus_web_view_on(message, static_cast<std::uintptr_t>(wparam)) && controller_)
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return result;
        }
        case WM_TIMER:
            if (wparam == kRetryTimer) {
                // A Windows timer repeats until it is killed; each branch here kills its own
                // first, which makes the timers fire once.
                KillTimer(window_, kRetryTimer);
                // Emptied before the call, since the step may fail and store a new retry, which
                // must not be wiped afterwards.
                if (const StartStep again = std::exchange(retry_, nullptr)) {
                    const HRESULT result = (this->*again)();
                    if (FAILED(result))
                        retry_or_fail(result, "cannot create the web view", again);
                }
                return 0;
            }
            if (wparam == kSelfCheckFlushTimer) {
                KillTimer(window_, kSelfCheckFlushTimer);
                // KillTimer does not remove a timer message that is already waiting, so one may
                // arrive after the page has answered; the cleared token gives it away.
                if (self_check_flush_token_ != 0) {
                    self_check_flush_token_ = 0;
                    self_check_.report().set("flush", ProbeState::failed,
                                             "the page did not answer within 10 s");
                    finish_self_check();
                }
                return 0;
            }
            if (wparam == kFlushTimer) {
                KillTimer(window_, kFlushTimer);
                std::cerr << "Kovrel: the page did not finish its pending saves within "
                          << config_->main_window.close_flush_limit.count()
                          << " ms; closing without them" << std::endl;
                take(close_.time_limit_reached());
                return 0;
            }
            break;
        case WM_DESTROY:
            // The printer, the bridge and the dialogs let go first, so nothing reaches for the
            // view or the window while they are taken down.
            printer_.detach();
            bridge_.detach();
            dialogs_.set_owner(nullptr);
            close_.window_closed();
            if (controller_) {
                // Closing the controller lets the browser process end. environment_ is kept,
                // because its exit event is what run waits for next.
                controller_->Close();
                controller_.reset();
            }
            view_.reset();
            // From here on posted work that tests window_ leaves the window alone, and
            // window_procedure no longer calls this shell.
            window_ = nullptr;
            PostQuitMessage(exit_status_);
            return 0;
        // The bring-forward message is a value known only at run time, so it cannot be a case
        // label. Zero is ruled out because it is the number of WM_NULL.
        default:
            // A later start asks for the window: the program raises it itself (the later start
            // has lent it the right to).
            if (message == bring_forward_message() && message != 0)
                return answer_bring_forward(window_);
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace kovrel::platform::windows
