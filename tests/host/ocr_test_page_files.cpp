/*
 * Serves the OCR test pages from PNG files in the folder compiled in as KOVREL_TEST_PAGES_DIR,
 * reading a page's bytes whole each time it is asked for.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ocr_test_pages.hpp"

#ifndef KOVREL_TEST_PAGES_DIR
#error "KOVREL_TEST_PAGES_DIR names the folder of the rendered test pages"
#endif

namespace kovrel::testing_pages {

std::vector<std::string_view> ocr_test_page_names() {
    return {kClassList, kRegistrationNumbers, kLongClassList};
}

std::string ocr_test_page_png(std::string_view name) {
    const std::filesystem::path file =
        std::filesystem::path(KOVREL_TEST_PAGES_DIR) / (std::string(name) + ".png");
    std::ifstream in(file, std::ios::binary);
    std::string png(std::istreambuf_iterator<char>(in), {});
    // The iterators read the buffer directly and leave the stream's state alone, so this catches a
    // file that failed to open; one that opens but holds nothing reaches the next check.
    if (!in.good() && !in.eof())
        throw std::runtime_error("cannot read the test page " + file.string());
    if (png.empty())
        throw std::runtime_error("the test page " + file.string() + " is missing or empty");
    return png;
}

}  // namespace kovrel::testing_pages
