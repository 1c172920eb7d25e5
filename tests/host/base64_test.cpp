/*
 * Checks decode_base64_strict in two ways: a table of short inputs, where each row gives either
 * the decoded bytes or the exact error text, and one long text that must decode to the 256 byte
 * values in order. The decoder returns a Result, so both tests look at ok() before they touch the
 * value. Error texts are compared whole, so a change of wording in the decoder breaks rows here.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovrel {
namespace {

struct DecodeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string input;
    bool ok;
    std::string expected;  // decoded bytes, or the error text
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) {
    return out << c.name;
}

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesCanonicalTextAndNamesEveryFault) {
    const DecodeCase& c = GetParam();
    const Result<std::string> decoded = decode_base64_strict(c.input);
    if (c.ok) {
        // ASSERT leaves the test on failure, so the next line does not read a value that is not
        // there.
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(*decoded, c.expected);
    } else {
        ASSERT_FALSE(decoded.ok()) << "decoded to " << *decoded;
        EXPECT_EQ(decoded.error(), c.expected);
    }
}

// Unused bits must be zero. In "QR==" the R stands for 17, binary 010001; one byte needs only its
// top two bits, so the 1 at the end is refused, reported as character code 82 at offset 1. A
// single symbol left after the full groups, as in "QUJDR", carries six bits and can't make a byte,
// so it is a length fault, not a padding fault. The row with NUL bytes gives its length, since a
// plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    testing::Values(
        DecodeCase{"empty", "", true, ""}, DecodeCase{"one_byte", "QQ==", true, "A"},
        DecodeCase{"two_bytes", "QUI=", true, "AB"}, DecodeCase{"three_bytes", "QUJD", true, "ABC"},
        DecodeCase{"rfc4648_foobar", "Zm9vYmFy", true, "foobar"},
        DecodeCase{"all_byte_values_of_a_group", "AP8A/w==", true,
                   std::string("\x00\xff\x00\xff", 4)},
        DecodeCase{"plus_and_slash", "+/+/", true, "\xfb\xff\xbf"},
        DecodeCase{"missing_both_pads", "QQ", false, "Invalid padding"},
        DecodeCase{"missing_one_pad", "QUI", false, "Invalid padding"},
        DecodeCase{"surplus_pad_after_full_group", "QUJD=", false, "Invalid padding"},
        DecodeCase{"surplus_pad_group", "QUJD====", false, "Invalid padding"},
        DecodeCase{"three_pads", "QQ===", false, "Invalid padding"},
        DecodeCase{"only_padding", "====", false, "Invalid padding"},
        DecodeCase{"single_symbol", "Q===", false, "Invalid input length."},
        DecodeCase{"five_symbols", "QUJDR", false, "Invalid input length."},
        DecodeCase{"line_break_inside", "QUJD\nRA==", false, "Invalid symbol 10, offset 4."},
        DecodeCase{"trailing_line_break", "QUJD\n", false, "Invalid symbol 10, offset 4."},
        DecodeCase{"space", "QU JD", false, "Invalid symbol 32, offset 2."},
        DecodeCase{"url_safe_minus", "-_8=", false, "Invalid symbol 45, offset 0."},
        DecodeCase{"url_safe_underscore", "Pz_=", false, "Invalid symbol 95, offset 2."},
        DecodeCase{"padding_in_the_middle", "QQ==QQ==", false, "Invalid symbol 61, offset 2."},
        DecodeCase{"non_ascii_byte", "QU\xc3\xa9", false, "Invalid symbol 195, offset 2."},
        DecodeCase{"nonzero_bits_before_two_pads", "QR==", false,
                   "Invalid last symbol 82, offset 1."},
        DecodeCase{"nonzero_bits_before_one_pad", "QUJ=", false,
                   "Invalid last symbol 74, offset 2."}),
    [](const testing::TestParamInfo<DecodeCase>& test) { return std::string(test.param.name); });

TEST(Base64DecodeAllBytes, DecodesEveryByteValue) {
    // The bytes 0..255 in order, as encoded by Python's base64 module.
    const std::string encoded =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BB"
        "QkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD"
        "hIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TF"
        "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end. 256 bytes make 85 groups of three and one byte over, hence the "==" that ends the
    // text.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    const Result<std::string> decoded = decode_base64_strict(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
}

}  // namespace
}  // namespace kovrel
