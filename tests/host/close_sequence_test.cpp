/*
 * Drives CloseSequence, the state machine that decides when a window may go, with scripted events
 * and compares the step it returns after each one. Most tests are tables: apply() turns an Event
 * into the matching method call, play() walks a case through one sequence, and the final closed
 * state is checked last. The tables cover an ordinary close, a session end that is announced and
 * later confirmed or cancelled, and a termination with no later word. Other tests query the state
 * directly, and the last one checks that carry_out() turns a step into the right window action.
 * Order matters throughout, since the same event gives different steps in different states.
 */
#include "platform/close_sequence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kovrel::platform {
namespace {

using Step = CloseSequence::Step;

// A flat list, so that a whole scenario fits in a table of pairs. Where a method takes a bool,
// each of its values has an event of its own: request and request_without_page both call
// close_requested(), with true and false. A new event also needs a case in apply().
enum class Event {
    request,
    request_without_page,
    page_finished,
    page_failed,  // the page finished, but some write failed
    time_limit,
    teacher_closes,
    teacher_stays,
    window_closed,
    session_ending,               // WM_QUERYENDSESSION, the page running
    session_ending_without_page,  // WM_QUERYENDSESSION, no page
    session_ended,                // WM_ENDSESSION with TRUE
    session_cancelled,            // WM_ENDSESSION with FALSE
    terminating,                  // SIGTERM, the page running
    terminating_without_page,     // SIGTERM, no page
};

// One scenario, played from a newly made CloseSequence. The steps depend on what came before, so
// the events can't be reordered without changing the expected steps.
struct Case {
    std::string name;
    // Each event with the step the shell must take after it (window_closed takes none).
    std::vector<std::pair<Event, Step>> events;
    // Catches a sequence that returns the right steps but ends in the wrong state, such as one
    // still open after close_now.
    bool closed_at_end;
};

// Feeds one event to the sequence and returns the step it asks for. The two events whose methods
// give no step, window_closed and session_cancelled, return none here, so a table row must pair
// them with Step::none or it fails.
Step apply(CloseSequence& sequence, Event event) {
    switch (event) {
        case Event::request:
            return sequence.close_requested(true);
        case Event::request_without_page:
            return sequence.close_requested(false);
        case Event::page_finished:
            // Called without an argument, which the tables treat as the writes having succeeded;
            // page_failed passes false.
            return sequence.page_finished();
        case Event::page_failed:
            return sequence.page_finished(false);
        case Event::time_limit:
            return sequence.time_limit_reached();
        case Event::teacher_closes:
            return sequence.teacher_answered(true);
        case Event::teacher_stays:
            return sequence.teacher_answered(false);
        case Event::window_closed:
            sequence.window_closed();
            return Step::none;
        case Event::session_ending:
            return sequence.session_ending(true);
        case Event::session_ending_without_page:
            return sequence.session_ending(false);
        case Event::session_ended:
            return sequence.session_ended();
        case Event::session_cancelled:
            sequence.session_end_cancelled();
            return Step::none;
        case Event::terminating:
            return sequence.session_terminating(true);
        case Event::terminating_without_page:
            return sequence.session_terminating(false);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check for unhandled enumerators can point out a new Event without a case.
    return Step::none;
}

// Plays a case's events on `sequence`, checking the step after each; `after`, when given, checks
// the sequence after every event. Ends with the closed state the case expects.
void play(CloseSequence& sequence, const Case& c,
          const std::function<void(const CloseSequence&, Event)>& after = {}) {
    // Goes by index so that a failure names the position in the table, counted from 0: "event 2"
    // is the third pair of the case.
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const auto& [event, expected] = c.events[i];
        // EXPECT rather than ASSERT, so the rest of the case still runs. After a first mismatch
        // the later ones may only follow from it; read the lowest event number first.
        EXPECT_EQ(apply(sequence, event), expected) << "event " << i;
        // An empty std::function is false here, and calling it would throw std::bad_function_call;
        // the default argument is such an empty one.
        if (after) after(sequence, event);
    }
    EXPECT_EQ(sequence.closed(), c.closed_at_end);
}

// The ordinary close, where the page, the time limit, a second request and the teacher compete to
// finish it. Whichever comes first gives close_now, and what follows gives none, so the window
// isn't closed twice. For example request gives ask_page, time_limit gives close_now, and the late
// page_finished gives none. Only a failed write brings in the teacher. While that question is up
// the time limit no longer counts, and after teacher_stays the next request starts over with
// ask_page.
TEST(CloseSequence, ClosesOnceWhicheverComesFirst) {
    const std::vector<Case> cases = {
        {"the page answers before the time limit",
         {{Event::request, Step::ask_page},
          {Event::page_finished, Step::close_now},
          {Event::time_limit, Step::none},
          {Event::request, Step::none}},
         true},
        {"the time limit runs out before the page answers",
         {{Event::request, Step::ask_page},
          {Event::time_limit, Step::close_now},
          {Event::page_finished, Step::none}},
         true},
        {"a second request while waiting closes at once",
         {{Event::request, Step::ask_page},
          {Event::request, Step::close_now},
          {Event::page_finished, Step::none},
          {Event::time_limit, Step::none}},
         true},
        {"without a running page there is nothing to wait for",
         {{Event::request_without_page, Step::close_now}, {Event::request, Step::none}},
         true},
        {"the page going away while waiting closes at once",
         {{Event::request, Step::ask_page}, {Event::request_without_page, Step::close_now}},
         true},
        {"answers and time limits before any request change nothing",
         {{Event::page_finished, Step::none},
          {Event::time_limit, Step::none},
          {Event::request, Step::ask_page}},
         false},
        {"a window closed elsewhere while waiting leaves nothing to do",
         {{Event::request, Step::ask_page},
          {Event::window_closed, Step::none},
          {Event::page_finished, Step::none},
          {Event::time_limit, Step::none},
          {Event::request, Step::none}},
         true},
        {"a failed write asks the teacher, who closes anyway",
         {{Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher},
          {Event::time_limit, Step::none},
          {Event::page_finished, Step::none},
          {Event::teacher_closes, Step::close_now},
          {Event::request, Step::none}},
         true},
        {"a failed write asks the teacher, who keeps the program open; a later close asks anew",
         {{Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher},
          {Event::teacher_stays, Step::none},
          {Event::time_limit, Step::none},
          {Event::page_finished, Step::none},
          {Event::request, Step::ask_page},
          {Event::page_finished, Step::close_now}},
         true},
        {"a second request while the teacher is asked closes at once",
         {{Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher},
          {Event::request, Step::close_now},
          {Event::teacher_stays, Step::none}},
         true},
        {"answers of the teacher outside a question change nothing",
         {{Event::teacher_closes, Step::none},
          {Event::request, Step::ask_page},
          {Event::teacher_closes, Step::none},
          {Event::page_finished, Step::close_now}},
         true},
        {"a window closed elsewhere before any request stays closed",
         {{Event::window_closed, Step::none}, {Event::request, Step::none}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sequence for each case: closed is final in these tables, so a shared one would
        // answer none to whatever the next case asks.
        CloseSequence sequence;
        play(sequence, c);
        // Closing must also clear the two waiting states. These checks bear only on cases that end
        // closed; for one that ends open they hold without testing anything.
        EXPECT_FALSE(sequence.closed() && sequence.waiting_for_page());
        EXPECT_FALSE(sequence.closed() && sequence.asking_teacher());
    }
}

// The end of a session comes in two parts: session_ending starts the page's save, and only
// session_ended gives close_now. In between, neither the page's answer nor the time limit closes
// the window, because the end may still be cancelled. A failed write raises no question there
// either. After a cancel the sequence is open again: a late page_failed gives none, but a new
// request followed by page_failed gives ask_teacher as usual.
TEST(CloseSequence, TheSessionsEndNeverAsksAndACancelledEndGoesOn) {
    // Repeats matter too. A second session_ending gives none, even after the page has answered, so
    // the page is asked once per end; a cancel resets that, and the next session_ending gives
    // ask_page again. An ordinary request during the end does not wait for the session and closes
    // at once.
    const std::vector<Case> cases = {
        {"the page saves while the session is asked; the window goes only when it ends",
         {{Event::session_ending, Step::ask_page},
          {Event::page_finished, Step::none},
          {Event::session_ended, Step::close_now},
          {Event::request, Step::none}},
         true},
        {"a failed write at the session's end is not asked about",
         {{Event::session_ending, Step::ask_page},
          {Event::page_failed, Step::none},
          {Event::session_ended, Step::close_now}},
         true},
        {"a failed write after the session has ended closes at once",
         {{Event::session_ending, Step::ask_page},
          {Event::session_ended, Step::close_now},
          {Event::page_failed, Step::none}},
         true},
        {"the time limit at the session's end waits for the end itself",
         {{Event::session_ending, Step::ask_page},
          {Event::time_limit, Step::none},
          {Event::session_ended, Step::close_now}},
         true},
        {"a cancelled end goes back to open and a late answer changes nothing",
         {{Event::session_ending, Step::ask_page},
          {Event::session_cancelled, Step::none},
          {Event::page_failed, Step::none},
          {Event::time_limit, Step::none},
          {Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher}},
         false},
        {"a cancelled end after the page answered: the next end asks the page again",
         {{Event::session_ending, Step::ask_page},
          {Event::page_finished, Step::none},
          {Event::session_cancelled, Step::none},
          {Event::session_ending, Step::ask_page},
          {Event::session_ended, Step::close_now}},
         true},
        {"the session is asked twice: the page once",
         {{Event::session_ending, Step::ask_page},
          {Event::session_ending, Step::none},
          {Event::page_finished, Step::none},
          {Event::session_ending, Step::none}},
         false},
        {"without a page the window only waits for the end",
         {{Event::session_ending_without_page, Step::none},
          {Event::session_ended, Step::close_now}},
         true},
        {"a close asked while the session ends closes at once",
         {{Event::session_ending, Step::ask_page}, {Event::request, Step::close_now}},
         true},
        {"a question already up when the session ends: the end closes",
         {{Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher},
          {Event::session_ending, Step::none},
          {Event::session_ended, Step::close_now},
          {Event::teacher_stays, Step::none}},
         true},
        {"a cancelled end the program never heard of changes nothing",
         {{Event::session_cancelled, Step::none},
          {Event::request, Step::ask_page},
          {Event::session_cancelled, Step::none},
          {Event::page_finished, Step::close_now}},
         true},
        {"a closed window ignores the session",
         {{Event::window_closed, Step::none},
          {Event::session_ending, Step::none},
          {Event::session_ended, Step::none}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseSequence sequence;
        play(sequence, c);
    }
}

// With terminating no confirmation or cancel follows, so the page's answer itself must close the
// window; after session_ending the same answer gives none. An end that arrives during an ordinary
// close does not ask the page again, but it changes what a failure means: request, terminating,
// page_failed gives close_now, where request, page_failed would give ask_teacher.
TEST(CloseSequence, AnEndWithoutALaterWordClosesOnceThePageAnswersAndNeverAsks) {
    const std::vector<Case> cases = {
        {"the page's answer closes",
         {{Event::terminating, Step::ask_page}, {Event::page_finished, Step::close_now}},
         true},
        {"a failed write is not asked about: the window closes",
         {{Event::terminating, Step::ask_page},
          {Event::page_failed, Step::close_now},
          {Event::teacher_stays, Step::none}},
         true},
        {"the time limit closes",
         {{Event::terminating, Step::ask_page},
          {Event::time_limit, Step::close_now},
          {Event::page_failed, Step::none}},
         true},
        {"without a page: at once",
         {{Event::terminating_without_page, Step::close_now}},
         true},
        {"a second end while the page writes: at once",
         {{Event::terminating, Step::ask_page}, {Event::terminating, Step::close_now}},
         true},
        {"an ordinary close already waiting: the page is not asked twice, and its failure closes",
         {{Event::request, Step::ask_page},
          {Event::terminating, Step::none},
          {Event::page_failed, Step::close_now}},
         true},
        {"a question already up: the end closes",
         {{Event::request, Step::ask_page},
          {Event::page_failed, Step::ask_teacher},
          {Event::terminating, Step::close_now},
          {Event::teacher_stays, Step::none}},
         true},
        {"a closed window ignores it",
         {{Event::window_closed, Step::none}, {Event::terminating, Step::none}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseSequence sequence;
        // Looks only right after a terminating event, when dialogs must be off whatever state the
        // sequence was in, even if the window was already closed. Other events are let through,
        // because before the end dialogs may still be allowed.
        play(sequence, c, [](const CloseSequence& now, Event event) {
            if (event == Event::terminating || event == Event::terminating_without_page) {
                EXPECT_FALSE(now.may_show_dialogs());
            }
        });
    }
}

// Follows two permissions through one sequence: whether dialogs may be shown, and whether losing
// the web process counts as a failure. Both go off as soon as an end is announced, come back when
// it is cancelled, and stay off once a second end has closed the window.
TEST(CloseSequence, NoBoxAndNoProcessFailureOnceTheSessionEnds) {
    CloseSequence sequence;
    EXPECT_TRUE(sequence.may_show_dialogs());
    EXPECT_TRUE(sequence.web_process_loss_is_failure());

    // The returned step is left unchecked, as the tables above cover it; what counts here is the
    // state it leaves.
    sequence.session_ending(true);
    EXPECT_FALSE(sequence.may_show_dialogs());
    EXPECT_FALSE(sequence.web_process_loss_is_failure());
    // The web process ending now counts as the page gone: nothing is asked.
    EXPECT_EQ(sequence.page_finished(), Step::none);

    sequence.session_end_cancelled();
    EXPECT_TRUE(sequence.may_show_dialogs());
    EXPECT_TRUE(sequence.web_process_loss_is_failure());
    // Without an argument session_ending() is a query; with a bool it reports the event. The query
    // must be false again after the cancel.
    EXPECT_FALSE(sequence.session_ending());

    // The same object goes through a second end, which shows that the cancel left nothing behind
    // to block it.
    sequence.session_ending(false);
    EXPECT_EQ(sequence.session_ended(), Step::close_now);
    EXPECT_FALSE(sequence.may_show_dialogs());
    EXPECT_FALSE(sequence.web_process_loss_is_failure());

    CloseSequence closing;
    // No page is running, so this closes at once. No session end is involved: a closed window
    // alone is enough to make the loss of the web process no failure.
    closing.close_requested(false);
    EXPECT_FALSE(closing.web_process_loss_is_failure()) << "a window on its way out";
}

// Checks the state queries between the steps, which the tables read only after a case's last
// event. Waiting starts with the ask_page step and must stop in the same call that closes.
TEST(CloseSequence, WaitsForThePageOnlyBetweenTheRequestAndTheClose) {
    CloseSequence sequence;
    EXPECT_FALSE(sequence.waiting_for_page());
    EXPECT_EQ(sequence.close_requested(true), Step::ask_page);
    EXPECT_TRUE(sequence.waiting_for_page());
    EXPECT_FALSE(sequence.closed());
    EXPECT_EQ(sequence.page_finished(), Step::close_now);
    EXPECT_FALSE(sequence.waiting_for_page());
    EXPECT_TRUE(sequence.closed());
}

// Each step reaches the one window action it names, and none reaches nothing.
TEST(CloseSequence, EachStepIsCarriedOutByItsWindowAction) {
    // Stands in for the window and writes down the name of each action called. Comparing the whole
    // list catches a wrong action, a second call and an action made for none.
    struct Recorder final : CloseActions {
        std::vector<std::string> calls;
        void ask_page_to_flush() override { calls.emplace_back("ask_page_to_flush"); }
        void ask_teacher() override { calls.emplace_back("ask_teacher"); }
        void close_window() override { calls.emplace_back("close_window"); }
    };
    const std::vector<std::pair<Step, std::vector<std::string>>> cases = {
        {Step::ask_page, {"ask_page_to_flush"}},
        {Step::ask_teacher, {"ask_teacher"}},
        {Step::close_now, {"close_window"}},
        {Step::none, {}},
    };
    for (const auto& [step, expected] : cases) {
        // A new recorder for each step, so that its list holds the calls of that step alone.
        Recorder window;
        carry_out(step, window);
        EXPECT_EQ(window.calls, expected);
    }
}

}  // namespace
}  // namespace kovrel::platform
