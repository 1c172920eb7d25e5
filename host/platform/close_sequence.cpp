/*
 * Turns close and session events into one next step for the shell. Each event method checks
 * state_, moves it and returns a Step, which carry_out() plays on the window; late events fall
 * through to Step::none. ending_ and leave_after_page_ change what the end of a wait leads to, and
 * no event leads out of State::closed.
 */
#include "platform/close_sequence.hpp"

namespace kovrel::platform {

CloseSequence::Step CloseSequence::close_requested(bool page_running) {
    switch (state_) {
        case State::open:
            if (!page_running)
                return close();
            state_ = State::waiting;
            return Step::ask_page;
        case State::waiting:
        case State::asking:
            return close();
        case State::closed:
            break;
    }
    return Step::none;
}

CloseSequence::Step CloseSequence::page_finished(bool all_saved) {
    if (state_ != State::waiting)
        return Step::none;
    // With a plain session end pending, the page's answer only ends the wait, and session_ended()
    // closes later. ending_ stays set, so a repeated session_ending() does not ask the page again.
    if (ending_) {
        // A failed write cannot be asked about: the window goes now, or with the session's end.
        if (leave_after_page_)
            return close();
        state_ = State::open;
        return Step::none;
    }
    if (all_saved)
        return close();
    state_ = State::asking;
    return Step::ask_teacher;
}

CloseSequence::Step CloseSequence::time_limit_reached() {
    if (state_ != State::waiting)
        return Step::none;
    if (ending_ && !leave_after_page_) {
        state_ = State::open;
        return Step::none;
    }
    return close();
}

CloseSequence::Step CloseSequence::teacher_answered(bool close_anyway) {
    if (state_ != State::asking)
        return Step::none;
    if (close_anyway)
        return close();
    state_ = State::open;
    return Step::none;
}

void CloseSequence::window_closed() {
    state_ = State::closed;
}

CloseSequence::Step CloseSequence::session_ending(bool page_running) {
    if (state_ == State::closed)
        return Step::none;
    const bool asked_already = ending_;
    ending_ = true;
    // ending_ is set even when there is nothing to ask, since it also silences dialogs. A close
    // already waiting for the page now returns to open when the page answers, rather than closing.
    if (state_ != State::open || asked_already || !page_running)
        return Step::none;
    state_ = State::waiting;
    return Step::ask_page;
}

CloseSequence::Step CloseSequence::session_ended() {
    if (state_ == State::closed)
        return Step::none;
    ending_ = true;
    return close();
}

void CloseSequence::session_end_cancelled() {
    if (!ending_)
        return;
    ending_ = false;
    leave_after_page_ = false;
    // Only a wait is undone; a question already on screen keeps State::asking, so its answer still
    // counts.
    if (state_ == State::waiting)
        state_ = State::open;
}

CloseSequence::Step CloseSequence::session_terminating(bool page_running) {
    // Read before the flag is set: during a wait begun by the close button, the first call returns
    // none and the second closes.
    const bool told_already = leave_after_page_;
    ending_ = true;
    leave_after_page_ = true;
    switch (state_) {
        case State::open:
            if (!page_running)
                return close();
            state_ = State::waiting;
            return Step::ask_page;
        case State::waiting:
            // The page is writing already: its answer or the time limit closes, unless this is
            // the second time the session says it ends.
            return told_already ? close() : Step::none;
        case State::asking:
            return close();
        case State::closed:
            break;
    }
    return Step::none;
}

CloseSequence::Step CloseSequence::close() {
    // Set before the shell acts, so events raised while the window goes down find State::closed
    // and close_now is returned only once.
    state_ = State::closed;
    return Step::close_now;
}

void carry_out(CloseSequence::Step step, CloseActions& window) {
    switch (step) {
        case CloseSequence::Step::ask_page:
            window.ask_page_to_flush();
            break;
        case CloseSequence::Step::ask_teacher:
            window.ask_teacher();
            break;
        case CloseSequence::Step::close_now:
            window.close_window();
            break;
        case CloseSequence::Step::none:
            break;
    }
}

}  // namespace kovrel::platform
