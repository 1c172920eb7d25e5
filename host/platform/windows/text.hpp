// Text at the Windows boundary: UTF-8 inside the program, UTF-16 for the system's W functions.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/utf16.hpp"

namespace kovrel::platform::windows {

inline std::wstring to_utf16(std::string_view text) {
    return utf16_from_utf8(text);
}
inline std::string to_utf8(std::wstring_view text) {
    return utf8_from_utf16(text);
}

// The system's description of `error` (a Win32 error code or an HRESULT), in UTF-8, without the
// line break the system ends it with, followed by the code in hexadecimal.
std::string system_error_text(DWORD error);

}  // namespace kovrel::platform::windows
