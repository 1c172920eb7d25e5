// Where the keyboard goes when the main window gets it back. After Alt+Tab, or when a dialog
// closes, Windows gives the focus to the outer window, not to the web view inside it, so typed
// marks would go nowhere until the teacher clicks. The outer window hands it on to the web view.
#pragma once

#include <cstdint>

namespace kovrel {

// The two window messages that matter, with Windows' own numbers (this unit builds everywhere).
inline constexpr unsigned kSetFocusMessage = 0x0007;  // WM_SETFOCUS
inline constexpr unsigned kActivateMessage = 0x0006;  // WM_ACTIVATE

// Whether the window procedure, on `message` with `wparam`, moves the focus into the web view: on
// every WM_SETFOCUS, and on WM_ACTIVATE when the window becomes active (by the keyboard or a
// click) and is not minimised (the high word of `wparam` is non-zero then).
bool focus_web_view_on(unsigned message, std::uintptr_t wparam);

}  // namespace kovrel
