// The test-only script that plays a Chromium web view's `window.chrome.webview` in a browser by
// relaying to the test host over HTTP. A WebDriver client installs it before the page's first
// script (chromedriver: the DevTools command Page.addScriptToEvaluateOnNewDocument).
#pragma once

#include <string>
#include <string_view>

namespace kovrel::testhost {

// The script for pages of `origin` ("http://127.0.0.1:P"); on any other page it does nothing.
std::string webview_relay_script(std::string_view origin);

}  // namespace kovrel::testhost
