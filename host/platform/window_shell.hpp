// Platform service: the main window with its web view.
#pragma once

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
};

}  // namespace kovrel::platform
