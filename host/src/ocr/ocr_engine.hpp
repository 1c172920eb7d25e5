// Reading the text of a page image: the engine's contract and the engine-independent parts.
//
// One page image (PNG or another format the engine decodes) goes in; the text items found on it
// come out, each with its text, its outline in page pixels and a score from 0 to 1, together with
// the order in which the engine gives the characters of right-to-left text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "value.hpp"

namespace kovrel {

// The largest page the engine accepts, in pixels (width × height): a ruled A4 class list scanned at
// 600 dpi is about 35 million. Anything larger is refused before it is decoded.
inline constexpr std::int64_t kMaxOcrPixels = 40'000'000;

// Words of one cell are merged while their gap is at most this many times the text height (see
// merge_words_into_phrases).
inline constexpr double kDefaultPhraseGapRatio = 0.8;

// The error text of a reading stopped by its cancel request.
inline constexpr std::string_view kOcrCancelled = "cancelled";

struct OcrPoint {
    int x = 0;
    int y = 0;
};

struct OcrItem {
    std::string text;
    std::array<OcrPoint, 4> polygon;  // top-left, top-right, bottom-right, bottom-left
    double score = 0;                 // 0..1
};

// How the engine gives the characters of right-to-left text: in logical (reading) order, or in
// left-to-right visual order, which the page turns back into reading order.
enum class ReadingOrder { logical, visual };

struct OcrPage {
    std::vector<OcrItem> items;
    ReadingOrder order = ReadingOrder::logical;
    int width = 0;
    int height = 0;
};

// What a reading reports while it runs, and how it learns that it should stop. Both functions are
// called on the reading's own thread.
struct OcrMonitor {
    std::function<void(int percent)> progress;  // 0..100, increasing
    std::function<bool()> cancelled;
};

class OcrEngine {
  public:
    virtual ~OcrEngine() = default;

    // Reads one page image. Fails with a text for an image that cannot be decoded, one over
    // kMaxOcrPixels, a failed recognition, or kOcrCancelled when `monitor.cancelled` said so.
    virtual Result<OcrPage> read(std::string_view image, const OcrMonitor& monitor) = 0;
};

// Refuses a page whose pixel count is zero or above kMaxOcrPixels.
Status check_page_size(std::int64_t width, std::int64_t height);

// The largest page file taken, in bytes: a grey page of kMaxOcrPixels compresses to less. The
// page arrives as base64 text, refused unread when longer than kMaxOcrBase64Chars. (The page sends
// a larger PNG converted to a grey one: MAX_HOST_PNG_BYTES in ui/js/image-import/picture-png.js,
// the same number.)
inline constexpr std::size_t kMaxOcrImageBytes = 48u * 1024 * 1024;
inline constexpr std::size_t kMaxOcrBase64Chars = (kMaxOcrImageBytes + 2) / 3 * 4;

// The bytes a PNG file starts with: its signature and its IHDR chunk.
inline constexpr std::size_t kPngHeaderBytes = 8 + 8 + 13 + 4;

// The width and height a PNG file declares, read from its first kPngHeaderBytes (more may be
// given): the signature, then an IHDR chunk of 13 bytes with a width and height from 1 to 2^31 − 1,
// a bit depth the colour type allows, and the only compression, filter and interlace methods PNG
// has. Fails for anything else, before a pixel is decoded; the size limit is checked apart.
Result<std::pair<int, int>> read_png_header(std::string_view bytes);

// The largest ancillary chunk (text, colour profile, anything a reader may skip) a page may hold,
// and all of them together. A page the web view encodes carries a few small ones at most; the
// decoder allocates what a text chunk declares and inflates compressed ones, so bigger ones are
// refused before it runs.
inline constexpr std::uint32_t kMaxPngAncillaryChunkBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxPngAncillaryBytes = 256 * 1024;

// Walks the chunks of a whole PNG file before it is decoded: each chunk's declared length must lie
// within the bytes present (and below 2^31), each ancillary chunk within
// kMaxPngAncillaryChunkBytes and all of them within kMaxPngAncillaryBytes, and the file must reach
// its IEND chunk. Fails with a "not an image: …" text naming the fault; checks no CRC.
Status check_png_chunks(std::string_view png);


// One word as an engine finds it, in reading order within its text line.
struct OcrWord {
    std::string text;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box, x1 and y1 exclusive
    double confidence = 0;               // 0..100
    int line = 0;                        // index of the word's text line
};

// Words of one table cell merged into one phrase: neighbouring words of the same text line whose
// horizontal gap is at most `gap_ratio` times their text height (the taller of the two sides)
// become one item with the union of their boxes, their texts joined by single spaces, and the
// lowest word confidence as its score. A line crosses the column borders of a ruled table; the
// wider gap at a border, or a remnant of the ruling between two cells (is_rule_remnant: "|", ":=",
// "©" …), ends a phrase. Remnants and empty words are dropped.
std::vector<OcrItem> merge_words_into_phrases(const std::vector<OcrWord>& words,
                                              double gap_ratio = kDefaultPhraseGapRatio);

// Whether a word is made only of what an engine reads on a table's rules and the joins of its
// cells (bars, brackets, colons, equals signs, dashes other than the hyphen-minus, "©"), spaces
// apart: such a word separates two cells and is no cell's text.
bool is_rule_remnant(std::string_view text);

// A ministry registration number ("رقم التعريف") has this many digits.
inline constexpr std::size_t kRegistrationDigits = 16;

// Whether a word looks like a registration number read wrongly: digits with at most two other
// characters, within four digits of kRegistrationDigits, and not exactly
// kRegistrationDigits digits alone. Such a word is worth a second look at its own crop, read as
// one line of digits; a plain 16-digit word, a date or a short number is not.
bool needs_registration_reread(std::string_view text);

// The second look's text taken as the word's reading: its digits when it holds exactly
// kRegistrationDigits of them and nothing but spaces besides; otherwise none, and the first
// reading stays.
std::optional<std::string> accept_registration_reread(std::string_view second);

// A word of an Arabic list read as Latin letters, read again with Latin letters ruled out: the
// reading's words that hold an Arabic letter or a digit, joined by single spaces (a stray dot or
// bar the crop caught goes); none when no word holds an Arabic letter.
std::optional<std::string> accept_arabic_reread(std::string_view reading);

// ---- Reading a page in horizontal bands, one engine per band --------------------------------

// A horizontal band of the page: rows from y0 (inclusive) to y1 (exclusive).
struct OcrBand {
    int y0 = 0;
    int y1 = 0;
    bool operator==(const OcrBand&) const = default;
};

// A band is never cut thinner than this many rows.
inline constexpr int kMinBandHeight = 120;

// Cuts the page into at most `count` bands between its lines of text. `ink` holds, for each row of
// the page (its rules erased), how many of its pixels are ink. A cut goes through the middle of a
// run of rows without ink (the gap between two table rows), the run nearest to where an even
// share of the page's height would end; a band is at least kMinBandHeight rows high. Fewer bands
// come out when the page has fewer such gaps or is too short; one band covers a page without any.
std::vector<OcrBand> choose_bands(const std::vector<int>& ink, int count);

// The words of the bands read apart, as one reading of the whole page: the bands' words in band
// order (top to bottom), each band's text lines numbered after the lines of the bands above it.
// The words' boxes are already in page coordinates.
std::vector<OcrWord> merge_band_words(std::vector<std::vector<OcrWord>> bands);

// The page's reply: {items: [{text, polygon: [[x, y] × 4], score}], order, width, height}.
Value ocr_page_to_value(const OcrPage& page);

const char* reading_order_name(ReadingOrder order);

}  // namespace kovrel
