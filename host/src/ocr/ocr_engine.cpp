/*
 * Does the parts of page reading that need no engine, as free functions that keep no state between
 * calls. Before decoding, a PNG's header, its pixel count and its chunk lengths are tested against
 * limits. After recognition, the words of separate bands become one list, doubtful words are
 * judged for a second look, and the words of a table cell are joined into phrases that leave as
 * items of a page value. Band merging belongs before phrase merging, because phrases are kept
 * apart by line number.
 */
#include "ocr/ocr_engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace kovrel {
namespace {

// The characters an engine reads on a table's rules and at the joins of its cells: vertical bars,
// brackets, a colon or an equals sign where a rule meets a stroke, dashes, a copyright sign for a
// cross of two rules. A word made only of these is a remnant of the ruling, never a cell's text.
// The hyphen-minus is not among them: it separates the two years of a school year.
constexpr std::string_view kRuleRemnants[] = {
    "|",
    ":",
    ";",
    "=",
    "[",
    "]",
    "{",
    "}",
    "_",
    "\xC2\xA6",      // U+00A6 broken bar
    "\xC2\xA9",      // U+00A9 copyright sign
    "\xC2\xAE",      // U+00AE registered sign
    "\xE2\x80\x93",  // U+2013 en dash
    "\xE2\x80\x94",  // U+2014 em dash
    "\xE2\x80\x96",  // U+2016 double vertical line
};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Consumes the text one table entry at a time, so ":=" passes as two remnants while "12|" fails at
// its first digit. Empty or blank text gives false, since `any` is set by a match alone.
bool is_rule_remnant(std::string_view text) {
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Entries are one to three bytes long. substr shortens itself at the end of the text, so a
        // longer entry simply compares unequal there.
        const auto remnant =
            std::find_if(std::begin(kRuleRemnants), std::end(kRuleRemnants),
                         [&](std::string_view r) { return text.substr(i, r.size()) == r; });
        if (remnant == std::end(kRuleRemnants))
            return false;
        any = true;
        i += remnant->size();
    }
    return any;
}

// A space counts among the other characters. Fifteen digits and an "O" give true; "2023-2024" has
// 8 digits, and 8 + 4 is below 16, so it gives false.
bool needs_registration_reread(std::string_view text) {
    std::size_t digits = 0, others = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_ascii_digit(text[i]))
            ++digits;
        else if ((c & 0xC0) != 0x80)  // count each other character once, not each byte
            ++others;
    }
    const bool few_others = others <= 2;
    // The 4 is added on the left rather than subtracted on the right of the digit count, which is
    // unsigned and would wrap for short words. The accepted range is 12 to 20 digits.
    const bool about_one_number =
        digits + 4 >= kRegistrationDigits && digits <= kRegistrationDigits + 4;
    return few_others && about_one_number && !(digits == kRegistrationDigits && others == 0);
}

// Digits are gathered across white space, so "1234 5678 9012 3456" is accepted as one number. A
// single other character rejects the whole reading instead of being skipped.
std::optional<std::string> accept_registration_reread(std::string_view second) {
    std::string digits;
    for (char c : second) {
        if (is_ascii_digit(c))
            digits += c;
        else if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return std::nullopt;
    }
    if (digits.size() != kRegistrationDigits)
        return std::nullopt;
    return digits;
}

std::optional<std::string> accept_arabic_reread(std::string_view reading) {
    // An Arabic letter is U+0620..U+064A: two UTF-8 bytes, 0xD8 0xA0 to 0xD9 0x8A.
    const auto arabic_letter_at = [&](std::size_t i) {
        if (i + 1 >= reading.size())
            return false;
        const auto lead = static_cast<unsigned char>(reading[i]);
        const auto next = static_cast<unsigned char>(reading[i + 1]);
        // A lead byte of 0xD8 or 0xD9 cannot be a UTF-8 continuation byte, so testing at every
        // byte offset does not match inside another character. The Arabic comma, 0xD8 0x8C, falls
        // below the range and is no letter.
        return (lead == 0xD8 && next >= 0xA0) || (lead == 0xD9 && next <= 0x8A);
    };
    std::string kept;
    bool arabic = false;
    std::size_t i = 0;
    while (i < reading.size()) {
        const std::size_t start = reading.find_first_not_of(" \t\r\n", i);
        if (start == std::string_view::npos)
            break;
        std::size_t end = reading.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = reading.size();
        bool letter = false, digit = false;
        for (std::size_t j = start; j < end; ++j) {
            letter = letter || arabic_letter_at(j);
            digit = digit || is_ascii_digit(reading[j]);
        }
        // A word of digits is kept, but it does not set `arabic`: "12" alone still yields nothing,
        // while a number beside an Arabic word survives.
        if (letter || digit) {
            if (!kept.empty())
                kept += ' ';
            kept += reading.substr(start, end - start);
            arabic = arabic || letter;
        }
        i = end;
    }
    if (!arabic)
        return std::nullopt;
    return kept;
}

namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A phrase still growing: the box is the union of its words' boxes, and `confidence` stays on the
// engine's 0 to 100 scale until to_item converts it.
struct Phrase {
    std::string text;
    int x0, y0, x1, y1;
    double confidence;
    int line;
};

OcrItem to_item(const Phrase& phrase) {
    OcrItem item;
    item.text = phrase.text;
    item.polygon = {OcrPoint{phrase.x0, phrase.y0}, OcrPoint{phrase.x1, phrase.y0},
                    OcrPoint{phrase.x1, phrase.y1}, OcrPoint{phrase.x0, phrase.y1}};
    // A confidence of 87.5 becomes 0.875; the clamp holds values outside 0 to 100 to the score's
    // range.
    item.score = std::clamp(phrase.confidence / 100.0, 0.0, 1.0);
    return item;
}

}  // namespace

Status check_page_size(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return Error{"not an image: it has no pixels"};
    // The product is taken in 64 bits: two sides of up to 2^31 − 1 would overflow an int. The
    // limit itself passes, so 8000 x 5000 is accepted and 8000 x 5001 refused.
    if (width * height > kMaxOcrPixels) {
        return Error{"the image is too large: " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels, more than " +
                     std::to_string(kMaxOcrPixels)};
    }
    return ok_status();
}

std::vector<OcrItem> merge_words_into_phrases(const std::vector<OcrWord>& words, double gap_ratio) {
    std::vector<Phrase> phrases;
    bool open = false;  // whether the next word may join the last phrase
    for (const OcrWord& word : words) {
        const std::string_view text = trimmed(word.text);
        if (text.empty())
            continue;
        if (is_rule_remnant(text)) {
            // A remnant closes the phrase even when the words on its two sides are close enough to
            // join. An empty word, by contrast, leaves the phrase open.
            open = false;
            continue;
        }
        // `open` is true only after a phrase has been pushed, which is what makes back() valid
        // here.
        if (open && phrases.back().line == word.line) {
            Phrase& last = phrases.back();
            // Distance between the facing edges whichever side the new word lies on, so
            // right-to-left lines work too: a phrase at 100..140 and a word at 60..92 give 100 −
            // 92 = 8. Overlapping boxes give a negative gap and join. With a height of 20 and a
            // ratio of 0.8, gaps up to 16 join.
            const int gap = std::max(last.x0, word.x0) - std::min(last.x1, word.x1);
            const int height = std::max(last.y1 - last.y0, word.y1 - word.y0);
            if (gap <= gap_ratio * height) {
                last.text += ' ';
                last.text += text;
                last.x0 = std::min(last.x0, word.x0);
                last.y0 = std::min(last.y0, word.y0);
                last.x1 = std::max(last.x1, word.x1);
                last.y1 = std::max(last.y1, word.y1);
                last.confidence = std::min(last.confidence, word.confidence);
                continue;
            }
        }
        phrases.push_back(Phrase{std::string(text), word.x0, word.y0, word.x1, word.y1,
                                 word.confidence, word.line});
        open = true;
    }
    std::vector<OcrItem> items;
    items.reserve(phrases.size());
    for (const Phrase& phrase : phrases)
        items.push_back(to_item(phrase));
    return items;
}

namespace {

// The caller must make sure that four bytes exist at `at`. The cast to unsigned char keeps a byte
// such as 0x89 from being sign-extended over the higher bits.
std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether PNG allows `depth` bits per sample with colour type `colour`.
bool png_depth_allowed(unsigned colour, unsigned depth) {
    switch (colour) {
    case 0:  // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

}  // namespace

Result<std::pair<int, int>> read_png_header(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n", 8);
    // The size is tested first, because every fixed offset read below lies within kPngHeaderBytes.
    if (bytes.size() < kPngHeaderBytes || bytes.substr(0, 8) != kSignature)
        return Error{"not an image: only PNG pages are read"};
    if (big_endian_32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return Error{"not an image: the PNG has no valid header"};
    const std::uint32_t width = big_endian_32(bytes, 16);
    const std::uint32_t height = big_endian_32(bytes, 20);
    const auto depth = static_cast<unsigned char>(bytes[24]);
    const auto colour = static_cast<unsigned char>(bytes[25]);
    const bool methods = bytes[26] == 0 && bytes[27] == 0 && (bytes[28] == 0 || bytes[28] == 1);
    // The upper bound on both sides also makes the casts to int below lossless.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
        !png_depth_allowed(colour, depth) || !methods) {
        return Error{"not an image: the PNG has no valid header"};
    }
    return std::pair<int, int>(static_cast<int>(width), static_cast<int>(height));
}

// Steps from one length field to the next without looking at chunk contents. The first eight bytes
// are skipped, not compared with the signature, which read_png_header does.
Status check_png_chunks(std::string_view png) {
    static constexpr std::size_t kSignatureBytes = 8;
    static constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
    if (png.size() < kSignatureBytes)
        return Error{"not an image: only PNG pages are read"};
    std::uint64_t ancillary = 0;
    std::size_t at = kSignatureBytes;
    while (true) {
        // Cannot wrap: a step is taken only after the chunk was found to fit, so `at` never passes
        // the end.
        const std::size_t left = png.size() - at;
        if (left < 8)
            return Error{"not an image: the PNG is cut short (no IEND chunk)"};
        const std::uint32_t length = big_endian_32(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        // `left` is compared with the overhead before the subtraction, which would otherwise wrap.
        // With 20 bytes left, a chunk may declare at most 8.
        if (length > 0x7FFFFFFFu || left < kChunkOverhead || length > left - kChunkOverhead) {
            return Error{"not an image: the PNG chunk " + std::string(type) + " declares " +
                         std::to_string(length) + " bytes, more than the file holds"};
        }
        // Bit 5 of a type's first letter (a lower-case letter) marks a chunk a decoder may skip.
        if ((static_cast<unsigned char>(type[0]) & 0x20) != 0) {
            ancillary += length;
            // Both limits are needed: five chunks of 60 KiB each pass the first, but the fifth
            // brings the sum to 300 KiB, over 256 KiB.
            if (length > kMaxPngAncillaryChunkBytes || ancillary > kMaxPngAncillaryBytes) {
                return Error{"not an image: the PNG chunk " + std::string(type) +
                             " is too large (" + std::to_string(length) + " bytes)"};
            }
        }
        // The walk ends here, so bytes after IEND are not examined.
        if (type == "IEND")
            return ok_status();
        at += kChunkOverhead + length;
    }
}

// Example: 1000 rows, two bands, gaps 400..420 and 560..600. The cuts would be 410 and 580, the
// target is 500, and 580 is nearer, giving 0..580 and 580..1000.
std::vector<OcrBand> choose_bands(const std::vector<int>& ink, int count) {
    const int height = static_cast<int>(ink.size());
    // The gaps between lines of text: runs of rows without ink, as [first, last + 1), inner ones
    // only (a blank margin at the top or bottom separates nothing).
    std::vector<std::pair<int, int>> gaps;
    for (int y = 0; y < height;) {
        if (ink[y] != 0) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < height && ink[y] == 0)
            ++y;
        if (start > 0 && y < height)
            gaps.emplace_back(start, y);
    }
    std::vector<OcrBand> bands;
    int top = 0;
    for (int k = 1; k < count; ++k) {
        // Where the k-th band would end if the rest of the page were shared out evenly.
        const int target = top + (height - top) / (count - k + 1);
        int best = -1;
        for (const auto& [first, end] : gaps) {
            const int cut = (first + end) / 2;
            // This also rules out gaps at or above the previous cut, for which `cut - top` is zero
            // or negative.
            if (cut - top < kMinBandHeight || height - cut < kMinBandHeight)
                continue;
            // The strict comparison keeps the upper gap when two are equally near.
            if (best < 0 || std::abs(cut - target) < std::abs(best - target))
                best = cut;
        }
        // No gap qualifies, so the rest of the page becomes the last band.
        if (best < 0)
            break;
        bands.push_back(OcrBand{top, best});
        top = best;
    }
    bands.push_back(OcrBand{top, height});
    return bands;
}

std::vector<OcrWord> merge_band_words(std::vector<std::vector<OcrWord>> bands) {
    std::vector<OcrWord> merged;
    int lines = 0;
    for (std::vector<OcrWord>& band : bands) {
        int band_lines = 0;
        for (OcrWord& word : band) {
            band_lines = std::max(band_lines, word.line + 1);
            word.line += lines;
            merged.push_back(std::move(word));
        }
        lines += band_lines;
    }
    return merged;
}

// Returns string literals, so the caller has nothing to free.
const char* reading_order_name(ReadingOrder order) {
    return order == ReadingOrder::visual ? "visual" : "logical";
}

Value ocr_page_to_value(const OcrPage& page) {
    Value::Array items;
    items.reserve(page.items.size());
    for (const OcrItem& item : page.items) {
        Value::Array polygon;
        for (const OcrPoint& point : item.polygon)
            polygon.emplace_back(Value::Array{Value(point.x), Value(point.y)});
        items.emplace_back(Value::Object{
            {"text", Value(item.text)},
            {"polygon", Value(std::move(polygon))},
            {"score", Value(item.score)},
        });
    }
    return Value::Object{
        {"items", Value(std::move(items))},
        {"order", Value(reading_order_name(page.order))},
        {"width", Value(page.width)},
        {"height", Value(page.height)},
    };
}

}  // namespace kovrel
