// Why the web view could not start, and what the teacher is told then. The window shell asks the
// WebView2 loader for the installed runtime before it creates anything; every way this fails ends
// the program with status 101 after an Arabic message box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovrel {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): the loader's answer when no runtime is installed for
// this user or for the machine (Windows without the runtime, and wine).
inline constexpr std::uint32_t kRuntimeNotFoundResult = 0x80070002u;

enum class WebViewStartProblem {
    none,             // the runtime is there; the web view may be created
    loader_missing,   // WebView2Loader.dll is not beside the executable or cannot be loaded
    runtime_missing,  // the loader found no WebView2 runtime
    failed,           // anything else on the way to a running web view
    web_process_failed,  // the web view's process crashed or was ended while running
};

// The runtime probe's outcome: whether the loader could be loaded, the HRESULT of asking it for
// the runtime's version and whether a version came back.
WebViewStartProblem classify_runtime_probe(bool loader_loaded, std::uint32_t result,
                                           bool has_version);

// The message box text for `problem` (empty for `none`).
std::string_view start_problem_notice(WebViewStartProblem problem);

// Where a teacher gets the runtime (named in the notice; the program never downloads it itself).
inline constexpr std::string_view kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// "0x80070002": an HRESULT as the diagnostics print it.
std::string hresult_text(std::uint32_t result);

}  // namespace kovrel
