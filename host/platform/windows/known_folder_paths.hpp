// The per-user folders on Windows, from the Known Folders:
//   data      %APPDATA%\<application id>               (RoamingAppData: the automatic backup and
//                                                       the data-folder commands)
//   web view  %LOCALAPPDATA%\<application id>\webview  (LocalAppData: the web view's user data,
//                                                       its store included; never in the roaming
//                                                       folder, which schools redirect to servers)
//   cache     %LOCALAPPDATA%\<application id>\cache
// Paths are UTF-8 and joined with "\".
#pragma once

#include <string>

#include "platform/paths.hpp"

namespace kovrel::platform {

class KnownFolderPaths final : public Paths {
  public:
    // Asks Windows for the two known folders once, here. A known folder Windows cannot name falls
    // back to its environment variable (%APPDATA%, %LOCALAPPDATA%).
    explicit KnownFolderPaths(const std::string& application_id);

    std::string app_data_dir() const override { return app_data_dir_; }
    std::string webview_data_dir() const override { return join(local_dir_, "webview"); }
    std::string webview_cache_dir() const override { return join(local_dir_, "cache"); }
    std::string join(std::string_view dir, std::string_view name) const override;

  private:
    std::string app_data_dir_;
    std::string local_dir_;  // %LOCALAPPDATA%\<application id>
};

}  // namespace kovrel::platform
