#include "platform/linux/xdg_paths.hpp"

#include <glib.h>

namespace kovrel::platform {

// GLib reads $XDG_DATA_HOME and $XDG_CACHE_HOME (with their defaults under the home folder) the
// first time it is asked, and keeps the answer for the whole run.
XdgPaths::XdgPaths(const std::string& application_id)
    : app_data_dir_(join(g_get_user_data_dir(), application_id)),
      webview_cache_dir_(join(join(g_get_user_cache_dir(), application_id), "webview")) {}

std::string XdgPaths::join(std::string_view dir, std::string_view name) const {
    if (dir.empty())
        return std::string(name);
    std::string path(dir);
    if (!path.ends_with('/'))
        path.push_back('/');
    return path + std::string(name);
}

}  // namespace kovrel::platform
