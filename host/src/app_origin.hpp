// The fixed origin the UI document is served from. The web view keys the page's stored data by
// origin, so these never change from run to run, nor from one version to the next.
//
// WebKitGTK serves the page from the custom scheme kovrel://app. WebView2 serves it from an https
// address on a name reserved for examples (it can never name a real host), intercepted before any
// network is asked; docs/windows.md says why that form was chosen there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovrel {

inline constexpr std::string_view kCustomSchemeOrigin = "kovrel://app";
inline constexpr std::string_view kWebView2Origin = "https://kovrel.example";

#ifdef _WIN32
inline constexpr std::string_view kAppScheme = "https";
inline constexpr std::string_view kAppHost = "kovrel.example";
inline constexpr std::string_view kAppOrigin = kWebView2Origin;
inline constexpr std::string_view kStartPageUri = "https://kovrel.example/index.html";
#else
inline constexpr std::string_view kAppScheme = "kovrel";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = kCustomSchemeOrigin;
inline constexpr std::string_view kStartPageUri = "kovrel://app/index.html";
#endif

// True when `uri` belongs to `origin` (any path, query or fragment): "https://kovrel.example.net"
// and "https://kovrel.example:8080" are other origins.
bool is_app_uri(std::string_view uri, std::string_view origin = kAppOrigin);

// The origin of an absolute address: its scheme and authority ("https://kovrel.example" of
// "https://kovrel.example/js/a.js?x"), the scheme and host in lower case. Nothing for an address
// without "scheme://".
std::optional<std::string> origin_of(std::string_view uri);

}  // namespace kovrel
