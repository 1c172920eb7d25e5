// WebView2Loader.dll, shipped beside kovrel.exe and loaded at run time: linked normally, a missing
// DLL would stop the program before main, where nothing could tell the teacher what is wrong.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/webview2.hpp"
#include "webview/startup_failure.hpp"

namespace kovrel::platform::windows {

class WebView2Loader {
  public:
    WebView2Loader() = default;
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;
    ~WebView2Loader();

    // Loads the DLL from the executable's own folder (never from the search path). False when it
    // is missing or cannot be loaded; `error()` says why.
    bool load();
    const std::string& error() const { return error_; }

    // The installed runtime's version; sets `result` to the loader's HRESULT.
    std::string runtime_version(std::uint32_t& result) const;

    // Asks the runtime for an environment whose user data lives in `user_data_dir`.
    HRESULT create_environment(const std::wstring& user_data_dir,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

    // Probes the runtime: the loader, then its answer.
    WebViewStartProblem probe(std::string& version, std::string& diagnostic);

  private:
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
        PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

    HMODULE module_ = nullptr;
    CreateEnvironment create_ = nullptr;
    GetVersion version_ = nullptr;
    std::string error_;
};

}  // namespace kovrel::platform::windows
