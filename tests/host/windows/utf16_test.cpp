/*
 * Checks the conversions between UTF-8 and UTF-16: valid text must come through unchanged both
 * ways, while broken UTF-8 is refused by the strict conversion and marked with U+FFFD by the
 * other.
 */
#include "platform/windows/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovrel::platform {
namespace {

TEST(Utf16, ArabicAndOtherTextsRoundTrip) {
    const struct {
        const char* utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"Kovrel", L"Kovrel"},
        {"دفتر القسم 4م1", L"\u062F\u0641\u062A\u0631 \u0627\u0644\u0642\u0633\u0645 4\u06451"},
        {"C:\\Users\\أستاذ\\AppData", L"C:\\Users\\\u0623\u0633\u062A\u0627\u0630\\AppData"},
        {"é 😀", L"\u00E9 \U0001F600"},  // beyond the basic plane: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_from_utf8_strict(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.utf8;
    }
    // The explicit length 3 keeps the zero byte inside the text; a plain literal would end at "a".
    EXPECT_EQ(utf16_from_utf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Utf16, BrokenTextIsRefusedOrMarked) {
    // A cut-off sequence, a byte UTF-8 never uses, an overlong "/" and an encoded surrogate. The
    // second literal is split because \xFF would otherwise take in the b.
    for (const char* broken : {"\xD8", "a\xFF" "b", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(utf16_from_utf8_strict(broken)) << "strict conversion of a broken text";
        EXPECT_NE(utf16_from_utf8(broken).find(L'\uFFFD'), std::wstring::npos)
            << "shown texts mark what they cannot read";
    }
    // Windows allows lone surrogates in names; they become U+FFFD in UTF-8.
    EXPECT_EQ(utf8_from_utf16(std::wstring(1, wchar_t(0xD800)) + L"x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace kovrel::platform
