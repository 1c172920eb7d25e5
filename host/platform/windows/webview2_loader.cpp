/*
 * Loads WebView2Loader.dll at run time and forwards calls to two functions it exports. A
 * successful load() sets module_, create_ and version_ together, and runtime_version() and
 * create_environment() call through those pointers unchecked, so load() has to succeed first.
 * probe() keeps that order itself: it loads, asks for the version and has classify_runtime_probe
 * turn both outcomes into a start problem. The DLL stays loaded until the destructor, which keeps
 * the pointers valid.
 */
#include "platform/windows/webview2_loader.hpp"

#include <vector>

#include "platform/windows/text.hpp"

namespace kovrel::platform::windows {
namespace {

// The folder of this executable, with a trailing backslash.
std::wstring executable_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A result equal to the buffer size means the path was cut off, so only a smaller one is
        // accepted; otherwise the buffer doubles, from 260 characters to 520 and so on.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const auto slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

WebView2Loader::~WebView2Loader() {
    if (module_ != nullptr)
        FreeLibrary(module_);
}

bool WebView2Loader::load() {
    if (module_ != nullptr)
        return true;
    const std::wstring path = executable_folder() + L"WebView2Loader.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH: the DLL's own dependencies are looked for beside it too.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_ == nullptr) {
        error_ = "cannot load " + to_utf8(path) + ": " + system_error_text(GetLastError());
        return false;
    }
    create_ = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions")));
    version_ = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
        GetProcAddress(module_, "GetAvailableCoreWebView2BrowserVersionString")));
    // Both functions are required. On failure module_ goes back to null, so a later load() starts
    // afresh and the destructor does not free the DLL twice.
    if (create_ == nullptr || version_ == nullptr) {
        error_ = "WebView2Loader.dll lacks the functions the program needs";
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    return true;
}

std::string WebView2Loader::runtime_version(std::uint32_t& result) const {
    CoString version;
    // The null folder asks for the installed runtime rather than one at a fixed path.
    result = static_cast<std::uint32_t>(version_(nullptr, version.put()));
    return version.empty() ? std::string() : to_utf8(version.get());
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_dir, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
    return create_(nullptr, user_data_dir.c_str(), options, done);
}

// When the DLL does not load, `version` is left as the caller passed it and `diagnostic` takes the
// loader's error.
WebViewStartProblem WebView2Loader::probe(std::string& version, std::string& diagnostic) {
    if (!load()) {
        diagnostic = error_;
        return classify_runtime_probe(false, 0, false);
    }
    std::uint32_t result = 0;
    version = runtime_version(result);
    const WebViewStartProblem problem = classify_runtime_probe(true, result, !version.empty());
    if (problem != WebViewStartProblem::none) {
        diagnostic = "no WebView2 runtime (the loader answers " + hresult_text(result) + ")";
    }
    return problem;
}

}  // namespace kovrel::platform::windows
