// UTF-8 <-> UTF-16 at the Win32 boundary. Everything inside the host is UTF-8 (std::string); Win32's
// wide functions take and give UTF-16 (std::wstring). The "A" functions and the ANSI code page are
// never used: they cannot hold Arabic names on most teachers' machines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovrel::platform {

// Strict: nothing when `text` is not valid UTF-8 (for paths and names, where a replaced character
// would name another file).
std::optional<std::wstring> utf16_from_utf8_strict(std::string_view text);

// For texts shown to the teacher: bytes that are not UTF-8 become U+FFFD.
std::wstring utf16_from_utf8(std::string_view text);

// Lone surrogates (which Windows allows in names) become U+FFFD.
std::string utf8_from_utf16(std::wstring_view text);

}  // namespace kovrel::platform
