#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_api.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_service.hpp"
#include "ocr/tesseract_engine.hpp"
#include "ocr_test_pages.hpp"
#include "platform/main_thread.hpp"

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
        {"a colon inside a word is text", {{"10:30", 300, 10, 360, 30, 90, 0}}, {"10:30"}},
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
             {"1204311710910061", false},       // 16 digits: read well
             {"12043117109100671", true},       // a stray digit
             {"12043117500800988", true},       // a doubled last digit
             {"120431175008009", true},         // a dropped digit
             {"1204311750080098|", true},       // 16 digits and a stroke
             {"120431175008", true},            // 12 digits: four short
             {"12043117500", false},            // 11 digits: some other number
             {"120431175008009812345", false},  // 21 digits: two numbers or more
             {"01/01/2013", false},             // a date
             {"2301", false},                   // a short number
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

// ---- Where the trained data comes from ------------------------------------------------------

TEST(Tessdata, TheEnvironmentsFolderWinsOnlyWhenItNamesOne) {
    const std::filesystem::path installed = std::filesystem::path("programs") / "tessdata";
    const std::filesystem::path mine = std::filesystem::path("elsewhere") / "my tessdata";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> environment;
        std::filesystem::path chosen;
    };
    for (const Case& c : std::vector<Case>{
             {"unset", std::nullopt, installed},
             {"set but empty", std::filesystem::path(), installed},
             {"set", mine, mine},
         }) {
        EXPECT_EQ(choose_tessdata(c.environment, installed), c.chosen) << c.name;
    }
}

// The trained data is found by this test's platform as the program finds it (TESSDATA_PREFIX is
// not set for the tests): Debian's folder on Linux, the tessdata folder beside the executable on
// Windows. A copy under a folder with an Arabic name (a Windows user's own folder may have one)
// loads too: names reach the files as UTF-8, never through the system's code page.
TEST(Tessdata, TheInstalledDataIsFoundAndLoadsFromAFolderWithAnArabicName) {
    const auto tessdata = find_tessdata();
    ASSERT_TRUE(tessdata) << tessdata.error();

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / u8"kovrel-ocr-test" / u8"بيانات التعرف";
    std::filesystem::remove_all(folder.parent_path());
    std::filesystem::create_directories(folder);
    for (const char* file : {"ara.traineddata", "eng.traineddata"})
        std::filesystem::copy_file(*tessdata / file, folder / file);
    auto engine = create_tesseract_engine(folder);
    EXPECT_TRUE(engine) << engine.error();
    // The data came from that folder, not from another the engine knows of.
    for (const char* file : {"ara.traineddata", "eng.traineddata"})
        std::filesystem::remove(folder / file);
    const auto without_data = create_tesseract_engine(folder);
    ASSERT_FALSE(without_data);
    // The message names the folder as it is.
    EXPECT_NE(without_data.error().find("بيانات التعرف"), std::string::npos)
        << without_data.error();
    std::filesystem::remove_all(folder.parent_path());
}

// ---- The ocr_page and ocr_cancel commands, through the host's bridge handler ----------------

// The platform services the OCR commands never use.
class NoDialogs final : public platform::Dialogs {
  public:
    void show_save(const platform::SaveDialogOptions&, platform::SaveDone done) override {
        ADD_FAILURE() << "unexpected dialog";
        done(std::nullopt);
    }
    void show_message(const platform::MessageDialogOptions&, platform::MessageDone done) override {
        ADD_FAILURE() << "unexpected dialog";
        done(false);
    }
};
class NoPrinter final : public platform::Printer {
  public:
    void print_page(const platform::PrintOptions&, platform::PrintDone done) override {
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

// A main loop for the test's thread: the service delivers its replies through it.
class OcrCommandsTest : public testing::Test {
  protected:
    OcrCommandsTest() { api_.set_async_commands(&service_); }

    // Sends one bridge message; the reply lands in the returned slot when it comes.
    std::shared_ptr<std::optional<Result<Value>>> send(const Value& message) {
        auto slot = std::make_shared<std::optional<Result<Value>>>();
        api_.handle(message, [this, slot](Result<Value> result) {
            replied_on_main_thread_ =
                replied_on_main_thread_ && std::this_thread::get_id() == main_thread_;
            slot->emplace(std::move(result));
        });
        return slot;
    }

    static Value invoke(std::string_view command, Value args) {
        return Value::Object{
            {"op", Value("invoke")}, {"command", Value(command)}, {"args", std::move(args)}};
    }

    static Value page_args(const std::string& image) {
        return Value::Object{{"png_base64", Value(to_base64(image))}};
    }

    static std::string to_base64(std::string_view bytes) {
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t group = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
            }
            for (std::size_t k = 0; k < 4; ++k)
                text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
        return text;
    }

    // Runs the main loop until `done` holds (at most two minutes, then fails).
    template <typename Done>
    void run_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            platform::run_loop_once(std::chrono::milliseconds(100));
        ASSERT_TRUE(done()) << "no reply within two minutes";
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

    std::vector<Value> progress_;
    OcrService service_{&create_default_ocr_engine,
                        [this](const Value& detail) { progress_.push_back(detail); }};
    const CommandTable commands_{};
    NoDialogs dialogs_;
    NoPrinter printer_;
    NoPaths paths_;
    HostApi api_{commands_, dialogs_, printer_, paths_};
    const std::thread::id main_thread_ = std::this_thread::get_id();
    bool replied_on_main_thread_ = true;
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
    EXPECT_TRUE(replied_on_main_thread_);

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

    // Progress: the engine's loading, then the reading from 0 to 100, never going back.
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(*progress_.front().member("phase")->as_string(), "loading");
    int last = -1;
    for (const Value& detail : progress_) {
        if (*detail.member("phase")->as_string() != "reading")
            continue;
        const int percent = static_cast<int>(*detail.member("percent")->as_number());
        EXPECT_GT(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);

    // The engine stays loaded for the next page.
    progress_.clear();
    const auto again = call(invoke("ocr_page", page_args(png)));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(texts(*again), found);
    EXPECT_EQ(*progress_.front().member("phase")->as_string(), "reading");
}

TEST_F(OcrCommandsTest, RefusesWhatIsNotAnImageOfASaneSize) {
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
         "not an image"},
        {"a PNG cut short after its header", page_args(png.substr(0, 60)), "not an image"},
        {"over the pixel limit", page_args(with_declared_size(png, 8000, 5001)), "too large"},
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

TEST_F(OcrCommandsTest, CancelStopsTheRunningReadingAndFreesTheService) {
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

    // A second page while the first runs is refused.
    const auto second = call(invoke("ocr_page", page_args(small_class_list())));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "a reading is already in progress");

    const auto cancelled = send(invoke("ocr_cancel", Value::Object{}));
    run_until([&] { return cancelled->has_value(); });
    ASSERT_TRUE(reading->has_value()) << "ocr_cancel answered before the reading stopped";
    ASSERT_FALSE(**reading);
    EXPECT_EQ((*reading)->error(), "cancelled");
    ASSERT_TRUE(**cancelled);
    EXPECT_EQ(*(**cancelled)->as_bool(), true);
    const int last_percent = [&] {
        int last = 0;
        for (const Value& detail : progress_)
            if (const Value* percent = detail.member("percent"))
                last = static_cast<int>(*percent->as_number());
        return last;
    }();
    EXPECT_LT(last_percent, 100);

    // The service takes the next page.
    EXPECT_TRUE(call(invoke("ocr_page", page_args(small_class_list()))));
}

}  // namespace
}  // namespace kovrel
