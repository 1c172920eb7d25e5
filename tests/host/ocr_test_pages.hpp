// The page images the OCR tests read, by name. Where Pango and Cairo are at hand (Linux) each page
// is rendered when asked for (ocr_test_pages.cpp); elsewhere (the Windows build) the same pages
// come from PNG files rendered on the build machine by kovrel-render-test-pages
// (ocr_test_page_files.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovrel::testing_pages {

// Six rows of a ruled class list: nine-digit numbers, surnames of one and two words, first names.
inline constexpr std::string_view kClassList = "class-list";
// Two rows led by registration numbers, one of 16 digits and one of 17.
inline constexpr std::string_view kRegistrationNumbers = "registration-numbers";
// Sixty rows: long enough to be cancelled while it is read.
inline constexpr std::string_view kLongClassList = "long-class-list";
// Twenty-five ruled rows with a heading: number, registration number, surname, first name.
inline constexpr std::string_view kTwentyFiveRows = "twenty-five-rows";
// Four rows led by 17-digit numbers, each of which gets a second look.
inline constexpr std::string_view kSecondLookNumbers = "second-look-numbers";

std::vector<std::string_view> ocr_test_page_names();

// The page's PNG; throws when it cannot be had.
std::string ocr_test_page_png(std::string_view name);

}  // namespace kovrel::testing_pages
