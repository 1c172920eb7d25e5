/*
 * Converts between UTF-8 and UTF-16 in two passes, the first measuring and the second filling a
 * string of exactly that size. The strict and the lenient conversion share one helper and differ
 * only in the flag passed to it.
 */
#include "platform/windows/utf16.hpp"

#include <windows.h>

#include <limits>

namespace kovrel::platform {
namespace {

std::optional<std::wstring> to_utf16(std::string_view text, DWORD flags) {
    // Windows rejects a length of 0, so empty text is answered here and does not count as a
    // failure.
    if (text.empty())
        return std::wstring();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    // The explicit length means no terminator is needed or counted: a two-byte letter gives 1, a
    // four-byte character 2.
    const int wide_size = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (wide_size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), wide_size) != wide_size)
        return std::nullopt;
    return wide;
}

}  // namespace

std::optional<std::wstring> utf16_from_utf8_strict(std::string_view text) {
    return to_utf16(text, MB_ERR_INVALID_CHARS);
}

std::wstring utf16_from_utf8(std::string_view text) {
    // Text too long for an int, or a failed conversion, ends up as an empty string.
    return to_utf16(text, 0).value_or(std::wstring());
}

std::string utf8_from_utf16(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::string();
    const int size = static_cast<int>(text.size());
    const int narrow_size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow_size <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(narrow_size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), narrow_size, nullptr,
                          nullptr);
    return narrow;
}

}  // namespace kovrel::platform
