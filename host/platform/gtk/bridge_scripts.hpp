// The user scripts the web view runs at document start in the application's page.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::platform::gtk {

// Names of the web view's script message handlers.
inline constexpr std::string_view kBridgeHandler = "kovrel";          // with reply
inline constexpr std::string_view kConsoleHandler = "kovrelConsole";  // no reply

// Defines the frozen, non-configurable `window.kovrelHost`; every call posts one message to the
// bridge handler and returns its promise, rejected with a plain string on failure.
extern const std::string_view kBridgeScript;

// Forwards console.log/info/warn/error/debug, uncaught errors, unhandled promise rejections and
// content-security-policy violations to the console handler, which prints them on the host's
// standard error.
const std::string& console_script();

}  // namespace kovrel::platform::gtk
