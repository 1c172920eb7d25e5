// Platform service: the per-user folders of the program and how paths are joined.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::platform {

class Paths {
  public:
    virtual ~Paths() = default;

    // The absolute path of the per-user folder for the program's data. Not created here.
    virtual std::string app_data_dir() const = 0;

    // Where the web view keeps its persistent website data (the page's object database included).
    virtual std::string webview_data_dir() const = 0;

    // Where the web view keeps its caches.
    virtual std::string webview_cache_dir() const = 0;

    // Joins a folder path and a file name with the platform's path separator.
    virtual std::string join(std::string_view dir, std::string_view name) const = 0;
};

}  // namespace kovrel::platform
