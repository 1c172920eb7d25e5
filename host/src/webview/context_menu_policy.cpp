/*
 * Decides which right-click entries stay, by way of one set of entry kinds that belongs to no
 * platform. A web view's own name is first translated into a kind, and the kind is then looked up
 * in the kept list. A name without a translation becomes other, which is not in that list, so an
 * unknown entry does not pass.
 */
#include "webview/context_menu_policy.hpp"

#include <algorithm>
#include <iterator>

namespace kovrel {
namespace {

// other must stay out of this list, or every unrecognised menu item would pass.
constexpr ContextMenuEntry kKept[] = {
    ContextMenuEntry::copy,       ContextMenuEntry::cut,   ContextMenuEntry::paste,
    ContextMenuEntry::paste_as_plain_text, ContextMenuEntry::select_all, ContextMenuEntry::emoji,
    ContextMenuEntry::spelling,
};

// Several names may share one kind: pasteAndMatchStyle and pasteAsPlainText both give
// paste_as_plain_text.
struct WebView2Name {
    std::wstring_view name;
    ContextMenuEntry entry;
};
// WebView2 names its entries after their English labels in lower camel case.
constexpr WebView2Name kWebView2Names[] = {
    {L"copy", ContextMenuEntry::copy},
    {L"cut", ContextMenuEntry::cut},
    {L"paste", ContextMenuEntry::paste},
    {L"pasteAndMatchStyle", ContextMenuEntry::paste_as_plain_text},
    {L"pasteAsPlainText", ContextMenuEntry::paste_as_plain_text},
    {L"selectAll", ContextMenuEntry::select_all},
    {L"emoji", ContextMenuEntry::emoji},
    {L"spellCheck", ContextMenuEntry::spelling},
    {L"addToDictionary", ContextMenuEntry::spelling},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the program's whole
// run.
std::span<const ContextMenuEntry> kept_context_menu_entries() {
    return kKept;
}

bool keeps_context_menu_entry(ContextMenuEntry entry) {
    return std::find(std::begin(kKept), std::end(kKept), entry) != std::end(kKept);
}

std::string_view context_menu_entry_name(ContextMenuEntry entry) {
    switch (entry) {
        case ContextMenuEntry::copy:
            return "copy";
        case ContextMenuEntry::cut:
            return "cut";
        case ContextMenuEntry::paste:
            return "paste";
        case ContextMenuEntry::paste_as_plain_text:
            return "paste as plain text";
        case ContextMenuEntry::select_all:
            return "select all";
        case ContextMenuEntry::emoji:
            return "emoji";
        case ContextMenuEntry::spelling:
            return "spelling";
        case ContextMenuEntry::other:
            break;
    }
    // Reached for other and for a number outside the enumeration.
    return "other";
}

ContextMenuEntry webview2_context_menu_entry(std::wstring_view name) {
    for (const WebView2Name& known : kWebView2Names) {
        // The match is exact, case included: "Copy" would become other.
        if (known.name == name)
            return known.entry;
    }
    return ContextMenuEntry::other;
}

}  // namespace kovrel
