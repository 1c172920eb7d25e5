/*
 * Converts between bytes and base64 text, with a decoder that accepts a single spelling for any
 * byte string. Decoding checks the alphabet, then the length, then the padding, and the first
 * check that fails decides the error text. The loop that gathers the bits relies on those checks
 * and looks symbols up without testing them again.
 */
#include "base64.hpp"

#include <array>
#include <cstdint>

namespace kovrel {
namespace {

// Cannot clash with a real entry, because symbols map to 0 through 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kNotInAlphabet;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecodeTable = make_decode_table();

std::string symbol_error(std::string_view what, unsigned char symbol, std::size_t offset) {
    return std::string(what) + " " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
           ".";
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
    // The symbols end where the padding starts; padding may only close the text.
    std::size_t symbols = text.size();
    while (symbols > 0 && text[symbols - 1] == '=')
        --symbols;
    const std::size_t padding = text.size() - symbols;

    // A "=" that does not close the text was not counted as padding and fails here: "QQ=A" reports
    // symbol 61 at offset 2.
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kDecodeTable[c] == kNotInAlphabet)
            return Error{symbol_error("Invalid symbol", c, i)};
    }

    // One symbol alone in its group of four carries only six bits: no byte encodes to that.
    if (symbols % 4 == 1)
        return Error{"Invalid input length."};
    // Two symbols in the last group call for two "=", three call for one.
    const std::size_t expected_padding = symbols % 4 == 0 ? 0 : 4 - symbols % 4;
    if (padding != expected_padding)
        return Error{"Invalid padding"};

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // At most 12 bits are pending at a time; older ones have been written out already and may
        // shift off the top.
        buffer = (buffer << 6) | kDecodeTable[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Whatever is left over (2 or 4 bits) must be zero, or the text is not the canonical encoding.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
        // "QR==" ends here: R is 17, which leaves 1 in the four spare bits, so the error names
        // symbol 82 at offset 1. "QQ==" is the accepted spelling of "A".
        const std::size_t last = symbols - 1;
        return Error{
            symbol_error("Invalid last symbol", static_cast<unsigned char>(text[last]), last)};
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += kAlphabet[(value >> 6) & 63];
        out += kAlphabet[value & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left over. The missing ones count as zero, which gives the zero
        // spare bits that the strict decoder demands.
        const bool two = i + 1 < bytes.size();
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0U);
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += two ? kAlphabet[(value >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace kovrel
