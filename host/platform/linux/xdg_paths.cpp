#include "platform/linux/xdg_paths.hpp"

#include <glib.h>

namespace kovrel::platform {
namespace {

// $<variable> when it holds an absolute path (the XDG rules ignore relative ones), else
// <home>/<fallback>.
std::string base_dir(const char* variable, const char* fallback) {
    const char* value = g_getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    return std::string(g_get_home_dir()) + "/" + fallback;
}

}  // namespace

XdgPaths::XdgPaths(const std::string& application_id)
    : app_data_dir_(join(base_dir("XDG_DATA_HOME", ".local/share"), application_id)),
      webview_cache_dir_(
          join(join(base_dir("XDG_CACHE_HOME", ".cache"), application_id), "webview")) {}

std::string XdgPaths::join(std::string_view dir, std::string_view name) const {
    if (dir.empty())
        return std::string(name);
    std::string path(dir);
    if (!path.ends_with('/'))
        path.push_back('/');
    return path + std::string(name);
}

}  // namespace kovrel::platform
