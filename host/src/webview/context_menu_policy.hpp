// The right-click menu: only the editing entries stay. Reload would throw away edits still waiting
// for their save, Print would go round the program's own print, Save-as would write the page's
// markup, Back and Inspect make no sense in the program. Each window shell names its web view's
// entries in its own terms and asks this one list.
#pragma once

#include <span>
#include <string_view>

namespace kovrel {

enum class ContextMenuEntry {
    copy,
    cut,
    paste,
    paste_as_plain_text,
    select_all,
    emoji,
    spelling,  // the spell checker's suggestions and its "ignore" / "add to dictionary"
    other,     // everything else: navigation, reload, print, save as, inspect, links, images...
};

// The entries the menu keeps, in the order a report lists them.
std::span<const ContextMenuEntry> kept_context_menu_entries();

bool keeps_context_menu_entry(ContextMenuEntry entry);

// "copy", "paste as plain text"...: for logs and the self-check's report.
std::string_view context_menu_entry_name(ContextMenuEntry entry);

// A WebView2 menu item by its unlocalised name ("copy", "pasteAndMatchStyle", "spellCheck",
// "saveAs", "reload"...).
ContextMenuEntry webview2_context_menu_entry(std::wstring_view name);

}  // namespace kovrel
