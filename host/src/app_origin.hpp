// The fixed origin the UI document is served from. The web view keys the page's stored data by
// origin, so these never change from run to run.
#pragma once

#include <string_view>

namespace kovrel {

inline constexpr std::string_view kAppScheme = "kovrel";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "kovrel://app";
inline constexpr std::string_view kStartPageUri = "kovrel://app/index.html";

// True when `uri` belongs to the application's origin (kovrel://app, any path, query or fragment).
bool is_app_uri(std::string_view uri);

}  // namespace kovrel
