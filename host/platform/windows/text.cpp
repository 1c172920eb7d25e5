/*
 * Turns a Windows error code into one line of text, with the code in hexadecimal so it stays
 * identifiable in any language.
 */
#include "platform/windows/text.hpp"

#include <cstdio>

namespace kovrel::platform::windows {

std::string system_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    // Windows allocates the text and stores its address in `buffer`, hence the cast; LocalFree
    // must release it, and accepts null after a failure.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    char code[24];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error));
    return text.empty() ? std::string("error ") + code : to_utf8(text) + " (" + code + ")";
}

}  // namespace kovrel::platform::windows
