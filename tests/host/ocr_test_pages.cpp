/*
 * Draws the OCR test pages on request: the name picks a fixed set of rows, table_page lays them
 * out as a ruled grid and render_png turns the grid into PNG bytes. Nothing is cached, so asking
 * twice renders twice. Cells and column widths are listed from right to left, so the first string
 * of a row lands in the rightmost column.
 */
#include "ocr_test_pages.hpp"

#include <stdexcept>

#include "page_render.hpp"

namespace kovrel::testing_pages {

std::vector<std::string_view> ocr_test_page_names() {
    return {kClassList, kRegistrationNumbers, kLongClassList, kTwentyFiveRows, kSecondLookNumbers};
}

std::string ocr_test_page_png(std::string_view name) {
    if (name == kClassList) {
        return render_png(table_page({{"110000000", "بن علي", "محمد"},
                                      {"110001050", "بوزيد", "فاطمة"},
                                      {"110002174", "حمادي", "عبد الله"},
                                      {"110013830", "خليفي", "عمر"},
                                      {"110032604", "بن سالم", "إيمان"},
                                      {"110042872", "حداد", "رانيا"}},
                                     {260, 260, 260}, 56, 26));
    }
    if (name == kRegistrationNumbers) {
        return render_png(table_page(
            {{"1204311710910061", "بن علي", "محمد"}, {"12043117109100671", "بوزيد", "فاطمة"}},
            {340, 260, 260}, 56, 26));
    }
    if (name == kLongClassList) {
        std::vector<std::vector<std::string>> rows;
        // The numbers climb by 977 from 110000000, so i = 2 gives 110001954 and the last row, i =
        // 59, gives 110057643; they all keep nine digits.
        for (int i = 0; i < 60; ++i)
            rows.push_back({std::to_string(110000000 + 977 * i), "بن علي", "عبد الله"});
        return render_png(table_page(rows, {260, 260, 260}, 48, 24));
    }
    if (name == kTwentyFiveRows) {
        const std::vector<std::string> surnames = {
            "بن علي",  "بوزيد",   "حمادي",  "قاسمي",  "مرابط",  "بلقاسم", "شريف",   "زروقي", "عيساوي",
            "بن يوسف", "خليفي",   "مسعودي", "بوعلام", "رحماني", "سعيدي",  "بن عمر", "لعربي", "جلولي",
            "يحياوي",  "بن سالم", "عمراني", "تومي",   "داودي",  "حداد",   "منصوري"};
        const std::vector<std::string> first_names = {
            "محمد", "فاطمة", "أحمد",      "خديجة",  "يوسف", "مريم",  "عبد الله", "أمينة", "إسحاق",
            "سارة", "عمر",   "نور الهدى", "إلياس",  "هاجر", "أيوب",  "آية",      "رضا",   "ملاك",
            "أنس",  "إيمان", "سليم",      "ياسمين", "وليد", "رانيا", "زكرياء"};
        std::vector<std::vector<std::string>> rows = {{"الرقم", "رقم التعريف", "اللقب", "الاسم"}};
        // The loop is bounded by surnames but indexes first_names too, so both lists must keep the
        // same length.
        for (std::size_t i = 0; i < surnames.size(); ++i) {
            // The square term widens the gap by 74 from row to row: i = 1 gives 110001050, i = 2
            // gives 110002174 and i = 24 gives 110045624. The six rows of kClassList are rows 1,
            // 2, 3, 11, 20 and 24 of this page.
            rows.push_back({std::to_string(i + 1), std::to_string(110000000 + 37 * i * i + 1013 * i),
                            surnames[i], first_names[i]});
        }
        return render_png(table_page(rows, {80, 220, 260, 260}, 40, 20));
    }
    if (name == kSecondLookNumbers) {
        return render_png(table_page(
            {{"12043117109100671", "بن علي"}, {"12043117109100672", "بوزيد"},
             {"12043117109100673", "فاطمة"}, {"12043117109100674", "عمر"}},
            {340, 260}, 56, 26));
    }
    throw std::invalid_argument("no test page named " + std::string(name));
}

}  // namespace kovrel::testing_pages
