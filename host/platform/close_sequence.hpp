// How the main window closes without losing the page's last edits.
//
// The page saves a cahier a short while after the last edit, so a close can come while a save is
// still pending, or while the store keeps refusing a write. When the window is asked to close, the
// shell first asks the page to write what is pending (failed writes included) and closes the window
// when the page reports back or when the time limit runs out, whichever comes first, and only once.
// When the page reports that some write still failed, the shell asks the teacher first whether to
// close anyway; declining keeps the program open, as if no close had been asked. A second request
// while it waits or asks closes at once (the teacher insists, or the session ends); without a
// running page there is nothing to wait for.
//
// The end of the desktop session (log-off, shutdown) goes its own way. When the session is about
// to end the page is asked for its pending saves at once, but the window stays until the session
// really ends: the end may still be cancelled, and then the program simply goes on. From the moment
// the session is ending nobody can be asked anything, so no question is ever shown: a failed write
// is only logged, and the web view's processes going away (the system ends them too) is not a
// failure to report.
//
// This is the rule alone, free of any toolkit; each window shell drives it from its own events.
#pragma once

#include <string_view>

namespace kovrel::platform {

// The function body the shell runs, as an async function in the page's main frame, to ask for the
// pending saves. The page's function resolves once every pending write has completed, with false
// when some write failed; a page without it gives undefined at once.
inline constexpr std::string_view kFlushBeforeQuitScript =
    "return await window.Kovrel?.shell?.flushBeforeQuit?.();";

// The confirmation shown when some of the teacher's changes could not be written.
inline constexpr std::string_view kUnsavedChangesQuestion =
    "لم يتم حفظ بعض التعديلات في المتجر، إغلاق البرنامج على أي حال؟";

class CloseSequence {
  public:
    // What the shell does next.
    enum class Step {
        ask_page,     // ask the page for its pending saves and start the time limit
        ask_teacher,  // some writes failed: ask the teacher whether to close anyway
        close_now,    // close the window now
        none,         // nothing (the window stays open, is already closing, or the event is stale)
    };

    // The window was asked to close: close button, the web view's own close, a quit signal.
    Step close_requested(bool page_running);
    // The page's call completed; `all_saved` is false when the page said some write failed. The
    // page being gone counts as all saved: nothing more can be written.
    Step page_finished(bool all_saved = true);
    // The time limit started with `ask_page` has run out.
    Step time_limit_reached();
    // The teacher answered the question of `ask_teacher`.
    Step teacher_answered(bool close_anyway);
    // The window is gone, whatever closed it; every later event is stale.
    void window_closed();

    // The session is about to end (Windows asks with WM_QUERYENDSESSION). Asks the page for its
    // pending saves when it runs and nothing is asked yet; the window stays open.
    Step session_ending(bool page_running);
    // The session ends now (WM_ENDSESSION with TRUE), after the shell has waited what it could
    // for the page: close.
    Step session_ended();
    // The end was cancelled (WM_ENDSESSION with FALSE): the program goes on as if nothing had been
    // asked; a late answer of the page changes nothing.
    void session_end_cancelled();
    // The session ends and no later word will come (SIGTERM on Linux, which log-off and shutdown
    // send a while before they kill what is left): asks the page for its pending saves when it
    // runs, then closes when the page answers, a failed write included, or when the time limit
    // runs out; never a question. A close already waiting for the page goes on waiting under these
    // rules; a second such end while the page writes, or one while a question is up, closes at
    // once.
    Step session_terminating(bool page_running);

    bool waiting_for_page() const { return state_ == State::waiting; }
    bool asking_teacher() const { return state_ == State::asking; }
    bool closed() const { return state_ == State::closed; }
    bool session_ending() const { return ending_; }
    // Whether the shell may show a box now: never once the session is ending.
    bool may_show_dialogs() const { return !ending_; }
    // Whether the web view's process going away is a failure to tell the teacher about: not while
    // the session ends (the system ends those processes too) nor once the window is closing.
    bool web_process_loss_is_failure() const { return !ending_ && state_ != State::closed; }

  private:
    enum class State { open, waiting, asking, closed };
    Step close();

    State state_ = State::open;
    bool ending_ = false;
    // The session ends with no later word: the page's answer (or the time limit) closes.
    bool leave_after_page_ = false;
};

/// What a window does for each step of its close sequence; carry_out() plays a step on it.
class CloseActions {
  public:
    virtual void ask_page_to_flush() = 0;
    virtual void ask_teacher() = 0;
    virtual void close_window() = 0;

  protected:
    ~CloseActions() = default;
};

/// Carries out `step` on `window` (Step::none does nothing).
void carry_out(CloseSequence::Step step, CloseActions& window);

}  // namespace kovrel::platform
