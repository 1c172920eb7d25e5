// The Windows build reads a page exactly as the Linux program does: its answer to `ocr_page` (the
// items' texts, boxes and scores, the page's size and reading order) is compared, byte for byte,
// with the answer of the Linux engine (Debian's Tesseract) on the same PNG file, read on the build
// machine by kovrel-read-test-pages (linux-reference/).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/tesseract_engine.hpp"
#include "value.hpp"

#ifndef KOVREL_TEST_PAGES_DIR
#error "KOVREL_TEST_PAGES_DIR names the folder of the rendered test pages"
#endif

namespace kovrel {
namespace {

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One item as a line a person can compare: its box, its score and its text.
std::string describe_item(const Value& item) {
    std::ostringstream line;
    line.precision(17);
    const Value* polygon = item.member("polygon");
    if (polygon && polygon->as_array()) {
        for (const Value& point : *polygon->as_array()) {
            const auto* xy = point.as_array();
            if (xy && xy->size() == 2 && (*xy)[0].as_number() && (*xy)[1].as_number())
                line << *(*xy)[0].as_number() << "," << *(*xy)[1].as_number() << " ";
        }
    }
    const Value* score = item.member("score");
    const Value* text = item.member("text");
    line << (score && score->as_number() ? *score->as_number() : -1) << " «"
         << (text && text->as_string() ? *text->as_string() : std::string("?")) << "»";
    return line.str();
}

std::vector<std::string> item_lines(const std::string& json) {
    std::vector<std::string> lines;
    auto value = parse_json(json);
    const Value* items = value ? value->member("items") : nullptr;
    if (items && items->as_array()) {
        for (const Value& item : *items->as_array())
            lines.push_back(describe_item(item));
    }
    return lines;
}

// The items that differ, Linux's first, as lines of a failure message (at most `limit` pairs).
std::string item_differences(const std::string& linux_json, const std::string& windows_json,
                             std::size_t limit = 12) {
    const auto linux_items = item_lines(linux_json);
    const auto windows_items = item_lines(windows_json);
    std::ostringstream out;
    out << linux_items.size() << " items on Linux, " << windows_items.size() << " on Windows\n";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < std::max(linux_items.size(), windows_items.size()); ++i) {
        const std::string a = i < linux_items.size() ? linux_items[i] : "(none)";
        const std::string b = i < windows_items.size() ? windows_items[i] : "(none)";
        if (a == b)
            continue;
        if (++shown > limit) {
            out << "  ...\n";
            break;
        }
        out << "  item " << i << "\n    Linux:   " << a << "\n    Windows: " << b << "\n";
    }
    return out.str();
}

class OcrParity : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        auto created = create_default_ocr_engine();
        ASSERT_TRUE(created) << created.error();
        engine_ = std::move(created).value();
    }
    static void TearDownTestSuite() { engine_.reset(); }
    static std::unique_ptr<OcrEngine> engine_;
};

std::unique_ptr<OcrEngine> OcrParity::engine_;

TEST_P(OcrParity, AnswersOcrPageAsTheLinuxProgramDoes) {
    ASSERT_NE(engine_, nullptr);
    const std::filesystem::path folder = KOVREL_TEST_PAGES_DIR;
    const std::string name = GetParam();
    const std::string png = file_text(folder / (name + ".png"));
    ASSERT_FALSE(png.empty()) << "the page " << name << ".png is missing";
    std::string expected = file_text(folder / (name + ".linux.json"));
    ASSERT_FALSE(expected.empty()) << "the Linux program's answer " << name
                                   << ".linux.json is missing";
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();

    auto page = engine_->read(png, OcrMonitor{});
    ASSERT_TRUE(page) << page.error();
    const std::string answer = to_json(ocr_page_to_value(*page));
    // Only the items that differ are shown: the whole answer is hundreds of lines.
    EXPECT_TRUE(answer == expected) << "the Windows answer differs from the Linux program's: "
                                    << item_differences(expected, answer);
}

// The tests' rendered pages, and the benchmark's class list of 25 students, straight and turned.
INSTANTIATE_TEST_SUITE_P(Pages, OcrParity,
                         ::testing::Values("class-list", "registration-numbers", "long-class-list",
                                           "twenty-five-rows", "second-look-numbers",
                                           "class-list-straight", "class-list-turned"),
                         [](const auto& page) {
                             std::string name = page.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace kovrel
