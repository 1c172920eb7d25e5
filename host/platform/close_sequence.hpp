// How the main window closes without losing the page's last edits.
//
// The page saves a cahier a short while after the last edit, so a close can come while a save is
// still pending. When the window is asked to close, the shell first asks the page to write what is
// pending and closes the window when the page reports back or when the time limit runs out,
// whichever comes first, and only once. A second request while it waits closes at once (the
// teacher insists, or the page hangs); without a running page there is nothing to wait for.
//
// This is the rule alone, free of any toolkit; each window shell drives it from its own events.
#pragma once

#include <string_view>

namespace kovrel::platform {

// The function body the shell runs, as an async function in the page's main frame, to ask for the
// pending saves. The page's function resolves once every pending write has completed; a page
// without it gives undefined at once.
inline constexpr std::string_view kFlushBeforeQuitScript =
    "return await window.Kovrel?.shell?.flushBeforeQuit?.();";

class CloseSequence {
  public:
    // What the shell does next.
    enum class Step {
        ask_page,   // ask the page for its pending saves and start the time limit
        close_now,  // close the window now
        none,       // nothing (the window is already closing, or the event is stale)
    };

    // The window was asked to close: close button, the web view's own close, a quit signal.
    Step close_requested(bool page_running);
    // The page's call completed, successfully or not, or the page can no longer answer.
    Step page_finished();
    // The time limit started with `ask_page` has run out.
    Step time_limit_reached();
    // The window is gone, whatever closed it; every later event is stale.
    void window_closed();

    bool waiting_for_page() const { return state_ == State::waiting; }
    bool closed() const { return state_ == State::closed; }

  private:
    enum class State { open, waiting, closed };
    Step close();

    State state_ = State::open;
};

}  // namespace kovrel::platform
