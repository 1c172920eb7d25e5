// Platform service: the main window with its web view.
#pragma once

#include <string>

#include "config.hpp"
#include "result.hpp"

namespace kovrel::platform {

class WindowShell {
  public:
    virtual ~WindowShell() = default;

    // Creates the main window and its web view as `config` says, serves the UI document from the
    // asset table, installs the script bridge and loads the start page.
    virtual Status start(const HostConfig& config) = 0;

    // Runs the event loop until the main window is closed; the result is the process's exit status.
    // However the close is asked for (close button, the web view's own close, SIGTERM or SIGINT),
    // the page first writes its pending saves, within the limit the configuration sets; see
    // close_sequence.hpp.
    virtual int run() = 0;

    // The web view's engine and its version as it runs ("WebKitGTK", "2.50.1"), for the program's
    // about section. The version is empty while the engine cannot tell it yet.
    struct Engine {
        std::string name;
        std::string version;
    };
    virtual Engine web_view_engine() const { return {}; }
};

}  // namespace kovrel::platform
