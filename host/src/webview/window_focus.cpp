/*
 * Decides from a window message's numbers alone whether focus moves inward.
 */
#include "webview/window_focus.hpp"

namespace kovrel {

bool focus_web_view_on(unsigned message, std::uintptr_t wparam) {
    if (message == kSetFocusMessage)
        return true;
    if (message != kActivateMessage)
        return false;
    constexpr std::uintptr_t kInactive = 0;  // WA_INACTIVE
    // The low word is the state: 0x00010001 is active but minimised, so false.
    const std::uintptr_t state = wparam & 0xFFFF;
    const bool minimised = ((wparam >> 16) & 0xFFFF) != 0;
    return state != kInactive && !minimised;
}

}  // namespace kovrel
