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
            return close();
        case State::closed:
            break;
    }
    return Step::none;
}

CloseSequence::Step CloseSequence::page_finished() {
    return state_ == State::waiting ? close() : Step::none;
}

CloseSequence::Step CloseSequence::time_limit_reached() {
    return state_ == State::waiting ? close() : Step::none;
}

void CloseSequence::window_closed() {
    state_ = State::closed;
}

CloseSequence::Step CloseSequence::close() {
    state_ = State::closed;
    return Step::close_now;
}

}  // namespace kovrel::platform
