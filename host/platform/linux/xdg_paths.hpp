// The per-user folders on Linux, after the XDG base directory rules:
// data in $XDG_DATA_HOME/<application id> (by default ~/.local/share/<application id>), the web
// view's data in its "webview" sub-folder, the web view's caches in
// $XDG_CACHE_HOME/<application id>/webview, as GLib's g_get_user_data_dir() and
// g_get_user_cache_dir() find them. Paths are joined with "/".
//
// (Windows keeps the data in the roaming application-data folder and joins with "\"; that rule
// belongs to the Windows backend.)
#pragma once

#include <string>

#include "platform/paths.hpp"

namespace kovrel::platform {

class XdgPaths final : public Paths {
  public:
    // Reads the environment once, here.
    explicit XdgPaths(const std::string& application_id);

    std::string app_data_dir() const override { return app_data_dir_; }
    std::string webview_data_dir() const override { return join(app_data_dir_, "webview"); }
    std::string webview_cache_dir() const override { return webview_cache_dir_; }
    std::string join(std::string_view dir, std::string_view name) const override;

  private:
    std::string app_data_dir_;
    std::string webview_cache_dir_;
};

}  // namespace kovrel::platform
