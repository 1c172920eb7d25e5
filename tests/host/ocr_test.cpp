#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base64.hpp"
#include "host_api.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_service.hpp"
#include "ocr_test_pages.hpp"
#include "ocr/tesseract_engine.hpp"

namespace kovrel {
namespace {

using testing_pages::ocr_test_page_png;

// ---- Merging words into cell phrases -------------------------------------------------------

struct MergeCase {
    const char* name;
    std::vector<OcrWord> words;
    std::vector<std::string> texts;  // the phrases expected, in order
};

TEST(MergeWordsIntoPhrases, JoinsNeighboursOfOneCellAndSplitsAtColumnGapsLinesAndRules) {
    // Words 20 px high: a gap up to 16 px (0.8 × 20) joins them.
    const std::vector<MergeCase> cases = {
        {"near words of one line join, in the engine's order",
         {{"بن", 300, 10, 330, 30, 90, 0}, {"علي", 250, 10, 290, 30, 80, 0}},
         {"بن علي"}},
        {"a column gap splits",
         {{"بوزيد", 300, 10, 360, 30, 90, 0}, {"فاطمة", 200, 10, 260, 30, 90, 0}},
         {"بوزيد", "فاطمة"}},
        {"the same spot on another line does not join",
         {{"محمد", 300, 10, 360, 30, 90, 0}, {"أحمد", 300, 50, 360, 70, 90, 1}},
         {"محمد", "أحمد"}},
        {"a rule stroke between near words splits and is dropped",
         {{"12", 300, 10, 320, 30, 90, 0},
          {"|", 326, 8, 328, 32, 40, 0},
          {"110000000", 334, 10, 420, 30, 90, 0}},
         {"12", "110000000"}},
        {"empty words are dropped and do not split",
         {{"عبد", 300, 10, 340, 30, 90, 0},
          {"  ", 290, 10, 298, 30, 0, 0},
          {"الله", 250, 10, 290, 30, 90, 0}},
         {"عبد الله"}},
        {"a broken bar is a rule stroke too", {{"\xC2\xA6", 10, 10, 12, 30, 10, 0}}, {}},
        {"a colon and an equals sign where rules cross end the phrase",
         {{"1204311280040010", 400, 10, 600, 30, 80, 0},
          {":=", 606, 8, 612, 32, 30, 0},
          {"2522", 618, 10, 660, 30, 90, 0}},
         {"1204311280040010", "2522"}},
        {"a copyright sign read on a cross of rules ends the phrase",
         {{"1204311475890017", 400, 10, 600, 30, 80, 0},
          {"\xC2\xA9", 606, 10, 614, 30, 30, 0},
          {"2366", 618, 10, 660, 30, 90, 0}},
         {"1204311475890017", "2366"}},
        {"brackets and an em dash are remnants too",
         {{"[", 10, 10, 14, 30, 20, 0},
          {"\xE2\x80\x94", 20, 10, 30, 30, 20, 0},
          {"] |", 36, 10, 44, 30, 20, 0}},
         {}},
        {"a hyphen between the two years is text and keeps the phrase whole",
         {{"2025", 300, 10, 350, 30, 90, 0},
          {"-", 354, 10, 360, 30, 80, 0},
          {"2026", 364, 10, 414, 30, 90, 0}},
         {"2025 - 2026"}},
        {"a colon inside a word is text",
         {{"10:30", 300, 10, 360, 30, 90, 0}}, {"10:30"}},
    };
    for (const MergeCase& c : cases) {
        std::vector<std::string> texts;
        for (const OcrItem& item : merge_words_into_phrases(c.words))
            texts.push_back(item.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

TEST(MergeWordsIntoPhrases, PhraseTakesTheUnionBoxAndTheLowestConfidence) {
    const auto items = merge_words_into_phrases(
        {{"نور", 300, 12, 340, 30, 96, 3}, {"الهدى", 240, 8, 295, 34, 71, 3}});
    ASSERT_EQ(items.size(), 1u);
    const OcrItem& item = items[0];
    EXPECT_EQ(item.polygon[0].x, 240);
    EXPECT_EQ(item.polygon[0].y, 8);
    EXPECT_EQ(item.polygon[2].x, 340);
    EXPECT_EQ(item.polygon[2].y, 34);
    EXPECT_EQ(item.polygon[1].x, 340);
    EXPECT_EQ(item.polygon[1].y, 8);
    EXPECT_EQ(item.polygon[3].x, 240);
    EXPECT_EQ(item.polygon[3].y, 34);
    EXPECT_DOUBLE_EQ(item.score, 0.71);
}

TEST(RegistrationNumbers, WhichWordsGetASecondLookAndWhichSecondReadingsAreTaken) {
    struct Case {
        const char* word;
        bool reread;
    };
    for (const Case& c : std::vector<Case>{
             {"1204311710910061", false},     // 16 digits: read well
             {"12043117109100671", true},     // a stray digit
             {"12043117500800988", true},     // a doubled last digit
             {"120431175008009", true},       // a dropped digit
             {"1204311750080098|", true},     // 16 digits and a stroke
             {"120431175008", true},          // 12 digits: four short
             {"12043117500", false},          // 11 digits: some other number
             {"120431175008009812345", false},  // 21 digits: two numbers or more
             {"01/01/2013", false},           // a date
             {"2301", false},                 // a short number
             {"بن علي", false},
             {"1204311750080098 ذكر", false},  // a number and a word
             {"", false},
         }) {
        EXPECT_EQ(needs_registration_reread(c.word), c.reread) << c.word;
    }

    struct Second {
        const char* text;
        std::optional<std::string> taken;
    };
    for (const Second& c : std::vector<Second>{
             {"1204311710910061\n", "1204311710910061"},
             {"12043117109 10061", "1204311710910061"},  // one number split by a space
             {"12043117109100671", std::nullopt},        // still a digit too many
             {"120431171091006", std::nullopt},
             {"1204311710910061 2301", std::nullopt},  // a neighbouring cell came along
             {"", std::nullopt},
             {"1204311710910O61", std::nullopt},  // not digits only
         }) {
        EXPECT_EQ(accept_registration_reread(c.text), c.taken) << c.text;
    }
}

TEST(LatinWords, AReadingWithLatinLettersRuledOutIsTakenWhenItHoldsArabicLetters) {
    struct Case {
        const char* reading;
        std::optional<std::string> taken;
    };
    for (const Case& c : std::vector<Case>{
             {"آية", "آية"},
             {"آية .\n", "آية"},            // a dot the crop caught
             {"| نور الهدى", "نور الهدى"},  // a stroke of the rule beside it
             {"1م2", "1م2"},                // a class: digits and a letter
             {"2301", std::nullopt},        // digits alone: no Arabic reading
             {". ,", std::nullopt},
             {"", std::nullopt},
             {"\xD9\x8B\xD9\x8B", std::nullopt},  // marks (tanwin) alone, no letter
         }) {
        EXPECT_EQ(accept_arabic_reread(c.reading), c.taken) << c.reading;
    }
}

// The second look in the real engine: a 16-digit number is not looked at again, a 17-digit one
// is, and its second reading (17 digits again) is not taken; the digits-only reading leaves the
// engine as it was, so the next page's names still read.
TEST(TesseractEngine, ASecondLookAtANumberKeepsTheFirstReadingUnlessItIsAWholeNumber) {
    const auto tessdata = find_tessdata();
    ASSERT_TRUE(tessdata) << tessdata.error();
    auto engine = create_tesseract_engine(*tessdata);
    ASSERT_TRUE(engine) << engine.error();
    const std::string png = ocr_test_page_png(testing_pages::kRegistrationNumbers);
    for (int reading = 0; reading < 2; ++reading) {
        const auto page = (*engine)->read(png, OcrMonitor{});
        ASSERT_TRUE(page) << page.error();
        std::vector<std::string> found;
        for (const OcrItem& item : page->items)
            found.push_back(item.text);
        for (const char* expected :
             {"1204311710910061", "12043117109100671", "بن علي", "محمد", "بوزيد", "فاطمة"}) {
            EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end())
                << "reading " << reading << ": " << expected << " is not an item of "
                << testing::PrintToString(found);
        }
    }
}

TEST(CheckPageSize, RefusesEmptyPagesAndPagesOverTheLimit) {
    EXPECT_TRUE(check_page_size(8000, 5000));  // exactly 40 million pixels
    EXPECT_FALSE(check_page_size(8000, 5001));
    EXPECT_FALSE(check_page_size(0, 100));
    EXPECT_FALSE(check_page_size(100'000, 100'000));
    EXPECT_NE(check_page_size(8000, 5001).error().find("too large"), std::string::npos);
}

TEST(ReadPngHeader, TakesTheDeclaredSizeOfAPngAndRefusesEverythingElse) {
    // A valid header: signature, IHDR of 13 bytes, 300 × 200, 8-bit grey (CRC not checked here).
    const auto png = [](std::uint32_t width, std::uint32_t height, char depth, char colour,
                        std::string type = "IHDR") {
        std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
        bytes += type;
        for (const std::uint32_t value : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((value >> shift) & 0xFF);
        bytes += std::string{depth, colour, 0, 0, 0};
        return bytes + std::string(4, '\0');
    };
    const auto size = read_png_header(png(300, 200, 8, 0));
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, std::make_pair(300, 200));
    EXPECT_TRUE(read_png_header(png(1, 1, 16, 6)));
    EXPECT_TRUE(read_png_header(png(5, 5, 1, 3)));

    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{
             {"empty", ""},
             {"cut short", png(300, 200, 8, 0).substr(0, 30)},
             {"a GIF", "GIF89a" + std::string(40, '\x10')},
             {"a JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, '\0')},
             {"a first chunk that is not IHDR", png(300, 200, 8, 0, "PLTE")},
             {"no width", png(0, 200, 8, 0)},
             {"a width over 2^31 - 1", png(0x80000000u, 1, 8, 0)},
             {"RGB of 4 bits", png(10, 10, 4, 2)},
             {"an unknown colour type", png(10, 10, 8, 5)},
         }) {
        EXPECT_FALSE(read_png_header(c.bytes)) << c.name;
    }
}

// ---- Hostile PNG chunks ------------------------------------------------------------------------

void put_big_endian_32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// One PNG chunk: length, type, data and the CRC of type and data.
std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk(4, '\0');
    put_big_endian_32(chunk, 0, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 4; i < chunk.size(); ++i) {
        crc ^= static_cast<unsigned char>(chunk[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    chunk += std::string(4, '\0');
    put_big_endian_32(chunk, chunk.size() - 4, crc ^ 0xFFFFFFFFu);
    return chunk;
}

// Signature and IHDR of a PNG: the first 33 bytes.
constexpr std::size_t kPngHeadBytes = 8 + 12 + 13;

// `png` with `chunk` placed right after its IHDR.
std::string with_chunk_after_header(const std::string& png, const std::string& chunk) {
    return png.substr(0, kPngHeadBytes) + chunk + png.substr(kPngHeadBytes);
}

// The 44 bytes that made the decoder ask for 2 GB: a header, then a text chunk that declares
// 2^31 - 1 bytes and holds three.
std::string png_declaring_a_huge_chunk(std::string_view type, const std::string& page) {
    std::string bytes = page.substr(0, kPngHeadBytes) + std::string(4, '\0');
    put_big_endian_32(bytes, kPngHeadBytes, 0x7FFFFFFFu);
    return bytes + std::string(type) + "abc";
}

// Where the first IDAT chunk of `png` starts.
std::size_t first_idat(const std::string& png) {
    const std::size_t type = png.find("IDAT");
    EXPECT_NE(type, std::string::npos);
    return type - 4;
}

struct HostilePng {
    const char* name;
    std::string bytes;
    const char* error;  // a part of the error text
};

// Every one of these is refused by the chunk walk, before the decoder sees a byte.
std::vector<HostilePng> hostile_pngs(const std::string& page) {
    std::string huge_idat = page;
    put_big_endian_32(huge_idat, first_idat(huge_idat), 0x7FFFFFF0u);
    std::string idat_over_end = page;
    const std::size_t idat = first_idat(idat_over_end);
    put_big_endian_32(idat_over_end, idat, static_cast<std::uint32_t>(page.size() - idat));
    std::string length_over_2g = page;
    put_big_endian_32(length_over_2g, first_idat(length_over_2g), 0x80000010u);
    std::string many_texts = page.substr(0, kPngHeadBytes);
    for (int i = 0; i < 5; ++i)
        many_texts +=
            png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(60 * 1024, 'x'));
    many_texts += page.substr(kPngHeadBytes);
    return {
        {"44 bytes whose tEXt declares 2 GB", png_declaring_a_huge_chunk("tEXt", page),
         "more than the file holds"},
        {"a zTXt declaring 2 GB", png_declaring_a_huge_chunk("zTXt", page),
         "more than the file holds"},
        {"an iTXt declaring 2 GB", png_declaring_a_huge_chunk("iTXt", page),
         "more than the file holds"},
        {"an unknown ancillary chunk declaring 2 GB", png_declaring_a_huge_chunk("teSt", page),
         "more than the file holds"},
        {"an IDAT declaring nearly 2 GB", huge_idat, "more than the file holds"},
        {"an IDAT running past the end of the file", idat_over_end, "more than the file holds"},
        {"a chunk length over 2^31 - 1", length_over_2g, "more than the file holds"},
        {"a truncated IDAT", page.substr(0, first_idat(page) + 40), "more than the file holds"},
        {"cut right after a chunk, without IEND", page.substr(0, first_idat(page)), "cut short"},
        {"a whole zTXt of 100 KiB",
         with_chunk_after_header(page, png_chunk("zTXt", std::string(100 * 1024, 'z'))),
         "too large"},
        {"a whole iCCP of 100 KiB",
         with_chunk_after_header(page, png_chunk("iCCP", std::string(100 * 1024, 'c'))),
         "too large"},
        {"five text chunks of 60 KiB", many_texts, "too large"},
    };
}

TEST(CheckPngChunks, RefusesChunksOverTheirLimitOrPastTheDataAndTakesAnOrdinaryPage) {
    const std::string page = ocr_test_page_png(testing_pages::kClassList);
    EXPECT_TRUE(check_png_chunks(page)) << check_png_chunks(page).error();
    // Small ancillary chunks, up to the limit, are an ordinary page's.
    const std::string with_small = with_chunk_after_header(
        page, png_chunk("tEXt", "Software" + std::string(1, '\0') + "Kovrel") +
                  png_chunk("iCCP", std::string(kMaxPngAncillaryChunkBytes, 'c')));
    EXPECT_TRUE(check_png_chunks(with_small)) << check_png_chunks(with_small).error();
    // Anything after IEND is never looked at by the decoder either.
    EXPECT_TRUE(check_png_chunks(page + "trailing bytes"));
    EXPECT_NE(check_png_chunks(page.substr(0, 8)).error().find("cut short"), std::string::npos);
    EXPECT_FALSE(check_png_chunks(""));

    for (const HostilePng& c : hostile_pngs(page)) {
        const Status checked = check_png_chunks(c.bytes);
        ASSERT_FALSE(checked) << c.name;
        EXPECT_NE(checked.error().find("not an image"), std::string::npos)
            << c.name << ": " << checked.error();
        EXPECT_NE(checked.error().find(c.error), std::string::npos)
            << c.name << ": " << checked.error();
    }
}

TEST(ChooseBands, CutsInTheGapsBetweenLinesNearEvenShares) {
    // A page of `lines` text lines 20 rows high, each followed by a gap of 10, below a margin.
    const auto page = [](int lines, int margin = 30) {
        std::vector<int> ink(static_cast<std::size_t>(margin), 0);
        for (int i = 0; i < lines; ++i) {
            ink.insert(ink.end(), 20, 50);
            ink.insert(ink.end(), 10, 0);
        }
        return ink;
    };
    struct Case {
        const char* name;
        std::vector<int> ink;
        int count;
        std::vector<OcrBand> bands;
    };
    for (const Case& c : std::vector<Case>{
             {"one engine: the whole page", page(20), 1, {{0, 630}}},
             // The gaps' middles lie at 30 + 30k + 25; the one nearest 315 is 325.
             {"two: the gap nearest the middle", page(20), 2, {{0, 325}, {325, 630}}},
             {"three: each share of what is left", page(20), 3, {{0, 205}, {205, 415}, {415, 630}}},
             {"too short to cut", page(6), 2, {{0, 210}}},
             {"no gap", std::vector<int>(600, 3), 2, {{0, 600}}},
             {"blank margins are no gaps", [] {
                  std::vector<int> ink(200, 0);
                  ink.insert(ink.end(), 400, 7);
                  ink.insert(ink.end(), 200, 0);
                  return ink;
              }(), 2, {{0, 800}}},
         }) {
        EXPECT_EQ(choose_bands(c.ink, c.count), c.bands) << c.name;
    }
}

TEST(MergeBandWords, KeepsTheBandsInOrderAndTheirLinesApart) {
    std::vector<std::vector<OcrWord>> bands = {
        {{"أ", 10, 0, 20, 10, 90, 0}, {"ب", 30, 0, 40, 10, 90, 1}},
        {{"ج", 10, 100, 20, 110, 90, 0}, {"د", 30, 100, 40, 110, 90, 0}},
        {},
        {{"هـ", 10, 200, 20, 210, 90, 2}},
    };
    std::vector<std::string> texts;
    std::vector<int> lines;
    for (const OcrWord& word : merge_band_words(bands)) {
        texts.push_back(word.text);
        lines.push_back(word.line);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"أ", "ب", "ج", "د", "هـ"}));
    EXPECT_EQ(lines, (std::vector<int>{0, 1, 2, 2, 5}));
}

// A ruled class list of 25 rows: number, registration number, surname, first name.
std::string class_list_25() {
    return ocr_test_page_png(testing_pages::kTwentyFiveRows);
}

TEST(TesseractEngine, TwoEnginesOnBandsReadWhatOneReadsOnTheWholePage) {
    const auto tessdata = find_tessdata();
    ASSERT_TRUE(tessdata) << tessdata.error();
    const std::string png = class_list_25();
    std::vector<std::vector<std::string>> readings;
    for (const int engines : {1, 2}) {
        TesseractOptions options;
        options.engines = engines;
        // The rendered page as it is: the bands alone make the difference.
        options.clean_page = false;
        auto engine = create_tesseract_engine(*tessdata, options);
        ASSERT_TRUE(engine) << engine.error();
        const auto page = (*engine)->read(png, OcrMonitor{});
        ASSERT_TRUE(page) << page.error();
        std::vector<std::string> found;
        for (const OcrItem& item : page->items)
            found.push_back(item.text + " @" + std::to_string(item.polygon[0].y / 20));
        readings.push_back(found);
    }
    EXPECT_GT(readings[0].size(), 25u * 3);
    EXPECT_EQ(readings[1], readings[0]);
}

// A cancel that comes while the page is read, whatever the engine is doing then (decoding,
// erasing the rules, the recognition, the second looks that follow it), stops the reading: it is
// never answered with a page.
TEST(TesseractEngine, ACancelAtAnyPointOfTheReadingEndsItCancelled) {
    const auto tessdata = find_tessdata();
    ASSERT_TRUE(tessdata) << tessdata.error();
    TesseractOptions options;
    options.engines = 1;  // the engine's looks at the cancel come in one order
    auto engine = create_tesseract_engine(*tessdata, options);
    ASSERT_TRUE(engine) << engine.error();
    // Numbers with a digit too many get a second look after the recognition.
    const std::string png = ocr_test_page_png(testing_pages::kSecondLookNumbers);
    // How often a whole reading looks at the cancel.
    int looks = 0;
    ASSERT_TRUE((*engine)->read(png, OcrMonitor{{}, [&] { return ++looks, false; }}));
    ASSERT_GT(looks, 4);
    for (const int at : {1, 2, looks / 2, looks - 1, looks}) {
        int seen = 0;
        const auto page = (*engine)->read(png, OcrMonitor{{}, [&] { return ++seen >= at; }});
        ASSERT_FALSE(page) << "cancelled at look " << at << " of " << looks << ", still a page";
        EXPECT_EQ(page.error(), kOcrCancelled);
    }
    // The engine reads the next page whole.
    EXPECT_TRUE((*engine)->read(png, OcrMonitor{}));
}

// ---- The ocr_page and ocr_cancel commands, through the host's bridge handler ----------------

// The platform services the OCR commands never use.
class NoDialogs final : public platform::Dialogs {
  public:
    void show_save(const platform::SaveDialogOptions&,
                   platform::SaveDone done) override {
        ADD_FAILURE() << "unexpected dialog";
        done(std::nullopt);
    }
    void show_message(const platform::MessageDialogOptions&,
                      platform::MessageDone done) override {
        ADD_FAILURE() << "unexpected dialog";
        done(false);
    }
};
class NoPrinter final : public platform::Printer {
  public:
    void print_page(const platform::PrintOptions&,
                    platform::PrintDone done) override {
        ADD_FAILURE() << "unexpected print";
        done(false);
    }
};
class NoPaths final : public platform::Paths {
  public:
    std::string app_data_dir() const override { return {}; }
    std::string webview_data_dir() const override { return {}; }
    std::string webview_cache_dir() const override { return {}; }
    std::string join(std::string_view, std::string_view) const override { return {}; }
};

// The test's thread plays the main thread: the service queues its replies and progress here, and
// the test runs them.
class TestMainThread final : public platform::MainThread {
  public:
    void post(Task task) const override {
        {
            const std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
        }
        state_->wake.notify_all();
    }

    // Runs the queued tasks until `done` holds; false after `limit` without it.
    template <typename Done>
    bool run_until(Done done, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            platform::MainThread::Task task;
            {
                std::unique_lock lock(state_->mutex);
                if (!state_->wake.wait_until(lock, until, [&] { return !state_->tasks.empty(); }))
                    return done();
                task = std::move(state_->tasks.front());
                state_->tasks.pop_front();
            }
            task();
        }
        return true;
    }

    // Runs what is queued now; how many tasks that was.
    int run_queued() {
        int ran = 0;
        for (;;) {
            platform::MainThread::Task task;
            {
                const std::lock_guard lock(state_->mutex);
                if (state_->tasks.empty())
                    return ran;
                task = std::move(state_->tasks.front());
                state_->tasks.pop_front();
            }
            task();
            ++ran;
        }
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<platform::MainThread::Task> tasks;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::string base64_of(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

// The OCR commands through the host's bridge handler, the service's callbacks run by the test's
// thread as the main thread.
class OcrCommandsTest : public testing::Test {
  protected:
    explicit OcrCommandsTest(OcrService::EngineFactory factory = &create_default_ocr_engine)
        : service_(std::make_unique<OcrService>(
              std::move(factory),
              [this](const Value& detail) {
                  on_main_thread_ = on_main_thread_ && std::this_thread::get_id() == main_thread_;
                  progress_.push_back(detail);
              },
              main_)) {
        api_.set_async_commands(service_.get());
    }

    // Sends one bridge message; the reply lands in the returned slot when it comes.
    std::shared_ptr<std::optional<Result<Value>>> send(const Value& message) {
        auto slot = std::make_shared<std::optional<Result<Value>>>();
        api_.handle(message, [this, slot](Result<Value> result) {
            on_main_thread_ = on_main_thread_ && std::this_thread::get_id() == main_thread_;
            EXPECT_FALSE(slot->has_value()) << "a second reply to one call";
            slot->emplace(std::move(result));
        });
        return slot;
    }

    static Value invoke(std::string_view command, Value args) {
        return Value::Object{
            {"op", Value("invoke")}, {"command", Value(command)}, {"args", std::move(args)}};
    }

    static Value page_args(const std::string& image) {
        return Value::Object{{"png_base64", Value(base64_of(image))}};
    }

    template <typename Done>
    void run_until(Done done) {
        ASSERT_TRUE(main_.run_until(done)) << "no reply within two minutes";
    }

    Result<Value> call(const Value& message) {
        auto slot = send(message);
        run_until([&] { return slot->has_value(); });
        return slot->has_value() ? std::move(**slot) : Result<Value>(Error{"no reply"});
    }

    // Texts of the reply's items.
    static std::vector<std::string> texts(const Value& reply) {
        std::vector<std::string> found;
        for (const Value& item : *reply.member("items")->as_array())
            found.push_back(*item.member("text")->as_string());
        return found;
    }

    bool reading_started() const {
        return std::any_of(progress_.begin(), progress_.end(), [](const Value& detail) {
            return *detail.member("phase")->as_string() == "reading";
        });
    }

    const std::thread::id main_thread_ = std::this_thread::get_id();
    bool on_main_thread_ = true;
    std::vector<Value> progress_;
    TestMainThread main_;
    std::unique_ptr<OcrService> service_;
    const CommandTable commands_{};
    NoDialogs dialogs_;
    NoPrinter printer_;
    NoPaths paths_;
    HostApi api_{commands_, dialogs_, printer_, paths_};
};

// A small ruled class list: registration numbers, surnames of one and two words, first names.
std::string small_class_list() {
    return ocr_test_page_png(testing_pages::kClassList);
}

// The page's PNG with its header saying width × height (the pixels themselves are not touched).
std::string with_declared_size(std::string png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ...; CRC after 13 bytes.
    const auto put = [&png](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, crc ^ 0xFFFFFFFFu);
    return png;
}

TEST_F(OcrCommandsTest, ReadsTheWordsOfAClassListAsOneItemPerCell) {
    const std::string png = small_class_list();
    const auto reply = call(invoke("ocr_page", page_args(png)));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(on_main_thread_);

    EXPECT_EQ(*reply->member("order")->as_string(), "logical");
    EXPECT_EQ(*reply->member("width")->as_number(), 40 + 780 + 40);
    EXPECT_EQ(*reply->member("height")->as_number(), 40 + 6 * 56 + 40);
    const auto found = texts(*reply);
    // Short first names that Arabic plus English reads as Latin letters in a line are read again.
    for (const char* expected : {"110000000", "110001050", "110002174", "بن علي", "بوزيد", "حمادي",
                                 "محمد", "فاطمة", "عبد الله", "عمر", "إيمان", "رانيا"}) {
        EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end())
            << expected << " is not an item of " << testing::PrintToString(found);
    }

    for (const Value& item : *reply->member("items")->as_array()) {
        const double score = *item.member("score")->as_number();
        EXPECT_GE(score, 0.0);
        EXPECT_LE(score, 1.0);
        const auto& polygon = *item.member("polygon")->as_array();
        ASSERT_EQ(polygon.size(), 4u);
        for (const Value& point : polygon) {
            const auto& xy = *point.as_array();
            ASSERT_EQ(xy.size(), 2u);
            EXPECT_GE(*xy[0].as_number(), 0);
            EXPECT_LE(*xy[0].as_number(), 860);
            EXPECT_GE(*xy[1].as_number(), 0);
            EXPECT_LE(*xy[1].as_number(), 456);
        }
    }
    // "بن علي" lies in the middle column of the first row.
    for (const Value& item : *reply->member("items")->as_array()) {
        if (*item.member("text")->as_string() != "بن علي")
            continue;
        const auto& polygon = *item.member("polygon")->as_array();
        const double x0 = *(*polygon[0].as_array())[0].as_number();
        const double x1 = *(*polygon[2].as_array())[0].as_number();
        const double y1 = *(*polygon[2].as_array())[1].as_number();
        EXPECT_GT(x0, 300);
        EXPECT_LT(x1, 560);
        EXPECT_LT(y1, 40 + 56);
    }

    // Progress: the engine's loading, the page's cleaning, then the reading from 0 to 100, never
    // going back.
    std::vector<std::string> phases;
    for (const Value& detail : progress_) {
        const std::string& phase = *detail.member("phase")->as_string();
        if (phases.empty() || phases.back() != phase)
            phases.push_back(phase);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"loading", "cleaning", "reading"}));
    int last = -1;
    for (const Value& detail : progress_) {
        if (*detail.member("phase")->as_string() != "reading")
            continue;
        const int percent = static_cast<int>(*detail.member("percent")->as_number());
        EXPECT_GT(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);

    // The engine stays loaded for the next page: its progress starts with the page's cleaning.
    progress_.clear();
    const auto again = call(invoke("ocr_page", page_args(png)));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(texts(*again), found);
    EXPECT_EQ(*progress_.front().member("phase")->as_string(), "cleaning");
}

// A GIF and a BMP that declare 8000 × 6000 pixels in their few bytes.
std::string gif_header() {
    return std::string("GIF89a\x40\x1F\x70\x17\xF7\x00\x00", 13) + std::string(64, '\0');
}
std::string bmp_header() {
    std::string bmp("BM", 2);
    bmp += std::string(12, '\0');
    bmp += std::string("\x28\x00\x00\x00\x40\x1F\x00\x00\x70\x17\x00\x00\x01\x00\x18\x00", 16);
    return bmp + std::string(64, '\0');
}

TEST_F(OcrCommandsTest, TakesOnlyAPngOfASaneSizeAndChecksItBeforeDecodingIt) {
    const std::string png = small_class_list();
    struct Case {
        const char* name;
        Value args;
        const char* error;  // a part of the error text
    };
    const std::vector<Case> cases = {
        {"no image", Value::Object{}, "missing argument `png_base64`"},
        {"not a string", Value::Object{{"png_base64", Value(12)}}, "expected a string, got"},
        {"not base64", Value::Object{{"png_base64", Value("iVBOR w0K")}}, "not base64"},
        {"empty", Value::Object{{"png_base64", Value("")}}, "the image is empty"},
        {"not an image", page_args("Kovrel: this is a text file, not a picture.\n"),
         "only PNG"},
        {"a GIF", page_args(gif_header()), "only PNG"},
        {"a BMP", page_args(bmp_header()), "only PNG"},
        {"a PNG cut short in its header", page_args(png.substr(0, 20)), "only PNG"},
        {"a PNG whose header is not IHDR", page_args(png.substr(0, 12) + "IHDX" + png.substr(16)),
         "no valid header"},
        {"a PNG of no pixels", page_args(with_declared_size(png, 0, 10)), "no valid header"},
        {"a PNG cut short after its header", page_args(png.substr(0, 60)), "not an image"},
        {"over the pixel limit", page_args(with_declared_size(png, 8000, 5001)), "too large"},
        {"a text over the length limit",
         Value::Object{{"png_base64", Value(base64_of(png.substr(0, 33)) +
                                            std::string(kMaxOcrBase64Chars, 'A'))}},
         "too large"},
        {"arguments not an object", Value("iVBORw0KGgo="), "expected an object"},
    };
    for (const Case& c : cases) {
        const auto reply = call(invoke("ocr_page", c.args));
        ASSERT_FALSE(reply) << c.name;
        EXPECT_NE(reply.error().find(c.error), std::string::npos)
            << c.name << ": " << reply.error();
    }
    // A refused page leaves the service free for the next one.
    EXPECT_TRUE(call(invoke("ocr_page", page_args(png))));
}

TEST_F(OcrCommandsTest, RefusesAPngWithAHostileChunkBeforeDecodingItAndStillReadsAnOrdinaryOne) {
    const std::string png = small_class_list();
    for (const HostilePng& c : hostile_pngs(png)) {
        const auto reply = call(invoke("ocr_page", page_args(c.bytes)));
        ASSERT_FALSE(reply) << c.name;
        // The chunk walk's own words: the decoder never ran.
        EXPECT_NE(reply.error().find(c.error), std::string::npos)
            << c.name << ": " << reply.error();
    }
    const auto read = call(invoke("ocr_page", page_args(png)));
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->member("items")->as_array()->empty());
}

TEST_F(OcrCommandsTest, CancelAnswersAtOnceAndTheServiceReadsTheNextPage) {
    // Nothing to cancel.
    const auto idle = call(invoke("ocr_cancel", Value::Object{}));
    ASSERT_TRUE(idle);
    EXPECT_EQ(*idle->as_bool(), false);

    // A long page: 60 rows of three columns.
    const std::string long_page = ocr_test_page_png(testing_pages::kLongClassList);

    const auto reading = send(invoke("ocr_page", page_args(long_page)));
    // Wait until the recognition itself has started, then cancel it.
    run_until([&] {
        return reading->has_value() ||
               std::any_of(progress_.begin(), progress_.end(), [](const Value& detail) {
                   const Value* percent = detail.member("percent");
                   return percent != nullptr && *percent->as_number() > 0;
               });
    });
    ASSERT_FALSE(reading->has_value()) << "the reading ended before it could be cancelled";

    // A second page while the first runs is refused before any of it is decoded.
    const auto second = call(invoke("ocr_page", Value::Object{{"png_base64", Value("*not base64*")}}));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kOcrBusy);

    const auto cancelled = send(invoke("ocr_cancel", Value::Object{}));
    ASSERT_TRUE(cancelled->has_value()) << "ocr_cancel waits for the engine";
    ASSERT_TRUE(reading->has_value()) << "the reading is not answered with the cancel";
    ASSERT_FALSE(**reading);
    EXPECT_EQ((*reading)->error(), "cancelled");
    EXPECT_EQ(*(**cancelled)->as_bool(), true);

    // The service takes the next page at once; it is read once the engine has stopped.
    const auto next = call(invoke("ocr_page", page_args(small_class_list())));
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE(std::find(texts(*next).begin(), texts(*next).end(), "بوزيد"), texts(*next).end());
    EXPECT_TRUE(on_main_thread_);
}

// ---- The service around an engine that the test drives -----------------------------------

// An engine that holds each reading until the test lets it go, honouring the cancel only when
// told to (a stage that cannot be interrupted does not), or throws.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;   // a reading (or the engine's creation) is held
    bool released = false;
    bool honour_cancel = true;
    bool throw_in_read = false;
    bool read_off_the_main_thread = true;

    void enter_and_wait(const OcrMonitor* monitor) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        while (!released) {
            if (monitor != nullptr && honour_cancel && monitor->cancelled && monitor->cancelled())
                return;
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    void wait_entered() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; }));
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class GatedEngine final : public OcrEngine {
  public:
    GatedEngine(std::shared_ptr<Gate> gate, std::thread::id main) : gate_(std::move(gate)), main_(main) {}
    Result<OcrPage> read(std::string_view image, const OcrMonitor& monitor) override {
        if (std::this_thread::get_id() == main_)
            gate_->read_off_the_main_thread = false;
        if (gate_->throw_in_read)
            throw std::bad_alloc();
        monitor.progress(10);
        gate_->enter_and_wait(&monitor);
        if (monitor.cancelled())
            return Error{std::string(kOcrCancelled)};
        OcrPage page;
        page.items.push_back(OcrItem{"بوزيد", {}, 0.9});
        page.width = static_cast<int>(image.size());
        page.height = 1;
        return page;
    }

  private:
    std::shared_ptr<Gate> gate_;
    std::thread::id main_;
};

class GatedServiceTest : public OcrCommandsTest {
  protected:
    GatedServiceTest() { restart_service(); }

    // A new service (its engine created again), on the test's current gates.
    void restart_service() {
        api_.set_async_commands(nullptr);
        service_.reset();
        service_ = std::make_unique<OcrService>(
            [gate = gate_, factory_gate = factory_gate_,
             main = main_thread_]() -> Result<std::unique_ptr<OcrEngine>> {
                factory_gate->enter_and_wait(nullptr);
                return std::unique_ptr<OcrEngine>(std::make_unique<GatedEngine>(gate, main));
            },
            [this](const Value& detail) {
                on_main_thread_ = on_main_thread_ && std::this_thread::get_id() == main_thread_;
                progress_.push_back(detail);
            },
            main_);
        api_.set_async_commands(service_.get());
    }

    Value tiny_page() { return page_args(small_png_); }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    // Holds the engine's creation until released (the loading cannot be stopped).
    std::shared_ptr<Gate> factory_gate_ = std::make_shared<Gate>();
    std::string small_png_ = with_declared_size(small_class_list(), 40, 30);
};

TEST_F(GatedServiceTest, CancelAnswersFromEveryStageAndTheNextPageWaitsForTheEngine) {
    enum class Stage { loading, uninterruptible, recognising };
    for (const Stage stage : {Stage::loading, Stage::uninterruptible, Stage::recognising}) {
        SCOPED_TRACE(static_cast<int>(stage));
        gate_ = std::make_shared<Gate>();
        factory_gate_ = std::make_shared<Gate>();
        restart_service();
        if (stage != Stage::loading)
            factory_gate_->release();
        gate_->honour_cancel = stage == Stage::recognising;

        const auto reading = send(invoke("ocr_page", tiny_page()));
        if (stage == Stage::loading)
            factory_gate_->wait_entered();
        else
            gate_->wait_entered();

        const auto asked = std::chrono::steady_clock::now();
        const auto cancelled = send(invoke("ocr_cancel", Value::Object{}));
        main_.run_until([&] { return reading->has_value() && cancelled->has_value(); },
                        std::chrono::milliseconds(300));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
        ASSERT_TRUE(reading->has_value());
        ASSERT_FALSE(**reading);
        EXPECT_EQ((*reading)->error(), "cancelled");
        ASSERT_TRUE(cancelled->has_value());
        EXPECT_EQ(*(**cancelled)->as_bool(), true);

        // The next page is taken, and read once the stage that could not stop has ended.
        const auto next = send(invoke("ocr_page", tiny_page()));
        factory_gate_->release();
        main_.run_until([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_FALSE(next->has_value());
        gate_->release();
        run_until([&] { return next->has_value(); });
        ASSERT_TRUE(**next) << (*next)->error();
        EXPECT_EQ(texts(***next), std::vector<std::string>{"بوزيد"});
    }
    EXPECT_TRUE(gate_->read_off_the_main_thread);
}

TEST_F(GatedServiceTest, AnExceptionInAReadingIsAnErrorAndTheServiceCarriesOn) {
    factory_gate_->release();
    gate_->throw_in_read = true;
    const auto failed = call(invoke("ocr_page", tiny_page()));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("not enough memory"), std::string::npos) << failed.error();

    gate_->throw_in_read = false;
    gate_->release();
    const auto next = call(invoke("ocr_page", tiny_page()));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(texts(*next), std::vector<std::string>{"بوزيد"});
    EXPECT_TRUE(on_main_thread_);
}

TEST_F(GatedServiceTest, StoppedDuringAReadingItAnswersNothingMoreAndCallsNothingBack) {
    factory_gate_->release();
    const auto reading = send(invoke("ocr_page", tiny_page()));
    gate_->wait_entered();
    main_.run_queued();
    const std::size_t progress_before = progress_.size();

    service_->stop();  // returns once the worker has ended: the engine honoured the cancel
    // Whatever the worker queued for the main thread finds no service any more.
    main_.run_queued();
    EXPECT_FALSE(reading->has_value());
    EXPECT_EQ(progress_.size(), progress_before);
    // And the stopped service takes nothing.
    const auto after = send(invoke("ocr_page", tiny_page()));
    ASSERT_TRUE(after->has_value());
    EXPECT_FALSE(**after);
    EXPECT_TRUE(on_main_thread_);
}

TEST_F(GatedServiceTest, PrepareLoadsTheEngineOnceBeforeTheFirstPage) {
    const auto first = send(invoke("ocr_prepare", Value::Object{}));
    const auto second = send(invoke("ocr_prepare", Value::Object{}));
    factory_gate_->release();
    run_until([&] { return first->has_value() && second->has_value(); });
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    gate_->release();
    const auto page = call(invoke("ocr_page", tiny_page()));
    ASSERT_TRUE(page) << page.error();
    // Loaded beforehand: the page's progress starts with its cleaning, then its reading.
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(*progress_[0].member("phase")->as_string(), "cleaning");
    EXPECT_EQ(*progress_[1].member("phase")->as_string(), "reading");
    const auto again = call(invoke("ocr_prepare", Value::Object{}));
    EXPECT_TRUE(again);
}

}  // namespace
}  // namespace kovrel
