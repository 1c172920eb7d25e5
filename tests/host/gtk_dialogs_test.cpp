/*
 * Checks that right_to_left_lines puts a right-to-left mark (U+200F) before each line of the
 * Arabic texts and leaves the French and the empty text unchanged.
 */
#include "platform/gtk/gtk_dialogs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovrel::platform::gtk {
namespace {

TEST(MessageBoxText, ArabicReadsFromTheRightOnEveryLineOtherTextStaysAsItIs) {
    const std::string rlm = "\u200F";
    const struct {
        std::string text;
        // The first case opens with a Latin word, so the first letter alone cannot decide the
        // direction.
        std::string shown;
    } cases[] = {
        {"Kovrel مفتوح بالفعل.", rlm + "Kovrel مفتوح بالفعل."},
        {"حذف؟\nKovrel 2", rlm + "حذف؟\n" + rlm + "Kovrel 2"},
        {"Supprimer le cahier ?\nOui", "Supprimer le cahier ?\nOui"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(right_to_left_lines(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace kovrel::platform::gtk
