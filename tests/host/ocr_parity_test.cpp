// The Windows build reads a page as the Linux program does: its answer to `ocr_page` is compared
// with the answer of the Linux engine (Debian's Tesseract) on the same PNG file, read on the build
// machine by kovrel-read-test-pages (linux-reference/). The texts, the boxes, the page's size and
// reading order must be the same; a score may differ by rounding in the maths library (the
// teacher sees it rounded to two digits), by at most kScoreTolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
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

constexpr double kScoreTolerance = 1e-3;

// One item as a person can compare it: its box and its text (the line), and its score.
struct ParityItem {
    std::string line;
    double score = -1;
};

ParityItem describe_item(const Value& item) {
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
    line << "«" << (text && text->as_string() ? *text->as_string() : std::string("?")) << "»";
    return {line.str(), score && score->as_number() ? *score->as_number() : -1};
}

// A page's answer as the parts compared: the page's own members (size, order) and its items.
struct ParityPage {
    std::string page;
    std::vector<ParityItem> items;
};

ParityPage parity_page(const Value& value) {
    ParityPage out;
    std::ostringstream page;
    for (const char* name : {"order", "width", "height"}) {
        const Value* member = value.member(name);
        page << name << "=" << (member ? to_json(*member) : std::string("(none)")) << " ";
    }
    out.page = page.str();
    const Value* items = value.member("items");
    if (items && items->as_array()) {
        for (const Value& item : *items->as_array())
            out.items.push_back(describe_item(item));
    }
    return out;
}

struct ParityResult {
    bool same = true;            // texts, boxes, size and order equal, scores within the tolerance
    double worst_score_gap = 0;  // the largest score difference between paired items
    std::string differences;     // what differs, Linux first, for a failure message
};

// Compares the Windows answer with the Linux one item by item (at most `limit` items listed).
ParityResult compare_answers(const ParityPage& linux_page, const ParityPage& windows_page,
                             std::size_t limit = 12) {
    ParityResult result;
    std::ostringstream out;
    out.precision(17);
    if (linux_page.page != windows_page.page) {
        result.same = false;
        out << "  page\n    Linux:   " << linux_page.page << "\n    Windows: " << windows_page.page
            << "\n";
    }
    if (linux_page.items.size() != windows_page.items.size())
        result.same = false;
    out << linux_page.items.size() << " items on Linux, " << windows_page.items.size()
        << " on Windows\n";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < std::max(linux_page.items.size(), windows_page.items.size()); ++i) {
        const bool both = i < linux_page.items.size() && i < windows_page.items.size();
        double gap = 0;
        bool same_shape = both;
        if (both) {
            const ParityItem& a = linux_page.items[i];
            const ParityItem& b = windows_page.items[i];
            gap = std::fabs(a.score - b.score);
            result.worst_score_gap = std::max(result.worst_score_gap, gap);
            same_shape = a.line == b.line;
        }
        if (same_shape && gap <= kScoreTolerance)
            continue;
        result.same = false;
        if (++shown > limit) {
            out << "  ...\n";
            continue;
        }
        auto show = [](const std::vector<ParityItem>& items, std::size_t at) {
            std::ostringstream text;
            text.precision(17);
            if (at < items.size())
                text << items[at].score << " " << items[at].line;
            else
                text << "(none)";
            return text.str();
        };
        out << "  item " << i << "\n    Linux:   " << show(linux_page.items, i)
            << "\n    Windows: " << show(windows_page.items, i) << "\n";
    }
    result.differences = out.str();
    return result;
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

    auto linux_answer = parse_json(expected);
    ASSERT_TRUE(linux_answer) << name << ".linux.json is not JSON";

    auto page = engine_->read(png, OcrMonitor{});
    ASSERT_TRUE(page) << page.error();
    const ParityResult result =
        compare_answers(parity_page(*linux_answer), parity_page(ocr_page_to_value(*page)));
    RecordProperty("worst_score_gap", std::to_string(result.worst_score_gap));
    std::cout << "[ parity   ] " << name << ": worst score difference " << result.worst_score_gap
              << "\n";
    // Only the items that differ are shown: the whole answer is hundreds of lines.
    EXPECT_TRUE(result.same) << "the Windows answer differs from the Linux program's:\n"
                             << result.differences;
}

// The comparison itself, on small answers: what it must accept and what it must catch.
TEST(OcrParityComparison, AcceptsScoreRoundingAndCatchesEverythingElse) {
    const std::string base =
        R"({"items":[{"text":"أحمد","polygon":[[10,20],[60,20],[60,40],[10,40]],"score":0.9125},)"
        R"({"text":"123456","polygon":[[70,20],[120,20],[120,40],[70,40]],"score":0.5}],)"
        R"("order":"rtl","width":800,"height":600})";
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        bool same;
    };
    const Case cases[] = {
        {"identical", "", "", true},
        {"a score a little apart", "0.9125", "0.9129", true},
        {"a score too far apart", "0.9125", "0.9140", false},
        {"another text", "أحمد", "احمد", false},
        {"a box one pixel apart", "[60,20]", "[61,20]", false},
        {"another size", "\"width\":800", "\"width\":801", false},
        {"another reading order", "\"rtl\"", "\"ltr\"", false},
        {"an item missing", R"(,{"text":"123456","polygon":[[70,20],[120,20],[120,40],[70,40]],"score":0.5})", "", false},
    };
    const auto linux_page = parity_page(*parse_json(base));
    for (const Case& c : cases) {
        std::string changed = base;
        if (!c.from.empty())
            changed.replace(changed.find(c.from), c.from.size(), c.to);
        auto windows = parse_json(changed);
        ASSERT_TRUE(windows) << c.what;
        const ParityResult result = compare_answers(linux_page, parity_page(*windows));
        EXPECT_EQ(result.same, c.same) << c.what << "\n" << result.differences;
    }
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
