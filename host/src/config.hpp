// The host's configuration, fixed at build time.
#pragma once

#include <chrono>
#include <string>

#include "asset_table.hpp"
#include "result.hpp"

namespace kovrel {

inline constexpr std::string_view kProductName = "Kovrel";
inline constexpr std::string_view kApplicationId = "dz.kovrel.Kovrel";

// How long closing the main window waits for the page to write its pending saves before the
// window closes anyway.
inline constexpr std::chrono::milliseconds kCloseFlushLimit{2000};

struct Version {
    int major = 0;
    int minor = 1;
    int micro = 0;
    std::string text() const;  // "0.1.0"
};

struct WindowSettings {
    std::string label = "main";
    std::string title = "Kovrel";
    // The web view area when the window is not maximized, in logical pixels; the size the window
    // returns to when it is restored.
    int inner_width = 1280;
    int inner_height = 800;
    bool maximized = true;
    bool resizable = true;
    bool decorated = true;  // the standard system frame and title bar
    bool focused = true;
    bool visible = true;
    // Closing waits at most this long for the page's pending saves.
    std::chrono::milliseconds close_flush_limit = kCloseFlushLimit;
};

struct HostConfig {
    std::string product_name{kProductName};
    Version version;
    std::string application_id{kApplicationId};
    WindowSettings main_window;
    std::string start_page_uri;
    std::string content_security_policy;
    const AssetTable* assets = nullptr;
    // Started for WebDriver: the web context accepts automation and developer extras are on.
    bool automation = false;
};

// Builds the configuration around `assets`. Fails when the table has no start page.
Result<HostConfig> build_host_config(const AssetTable& assets, bool automation);

}  // namespace kovrel
