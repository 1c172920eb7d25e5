/*
 * Checks two GTK objects used for printing: the A4 page setup built for an orientation, and print
 * settings that complete_file_output_settings fills in place. Both tests walk a table of cases and
 * read the results back through GTK's own getters, without opening a dialog.
 */
#include "platform/gtk/gtk_printer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kovrel::platform::gtk {
namespace {

TEST(PrintPageSetup, IsA4InTheAskedOrientationWithoutMargins) {
    // A4 is 210 by 297 mm and a point is 1/72 inch, so 210 / 25.4 * 72 gives 595.28 and 297 / 25.4
    // * 72 gives 841.89.
    const struct {
        PageOrientation orientation;
        GtkPageOrientation expected;
        double width_pt;
        double height_pt;
    } cases[] = {
        {PageOrientation::portrait, GTK_PAGE_ORIENTATION_PORTRAIT, 595.28, 841.89},
        {PageOrientation::landscape, GTK_PAGE_ORIENTATION_LANDSCAPE, 841.89, 595.28},
    };
    for (const auto& c : cases) {
        const GObjectPtr<GtkPageSetup> owned = new_a4_page_setup(c.orientation);
        GtkPageSetup* setup = owned.get();
        EXPECT_STREQ(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)),
                     GTK_PAPER_NAME_A4);
        EXPECT_EQ(gtk_page_setup_get_orientation(setup), c.expected);
        // GTK applies the orientation to these sizes while the paper itself stays A4, so landscape
        // swaps the two numbers.
        EXPECT_NEAR(gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS), c.width_pt, 0.01);
        EXPECT_NEAR(gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS), c.height_pt, 0.01);
        // The whole sheet is the page's: its print style sheet draws the margins itself.
        EXPECT_EQ(gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS),
                  gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS));
        EXPECT_EQ(gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS),
                  gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS));
    }
}

// The dialog's settings for "Print to File" come without an output format, which made landscape
// files come out blank; they must say PDF, and nothing else may change.
TEST(PrintToFileSettings, NameThePdfFormatOnlyForTheFilePrinterWhenNoneIsGiven) {
    // A null format means the key is absent beforehand; a null expected value means it must still
    // be absent afterwards.
    const struct {
        const char* printer;
        const char* format;
        const char* expected;
    } cases[] = {
        {print_to_file_printer_name(), nullptr, "pdf"},
        {print_to_file_printer_name(), "ps", "ps"},
        {print_to_file_printer_name(), "pdf", "pdf"},
        {"HP_LaserJet_M110", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
        if (c.printer != nullptr)
            gtk_print_settings_set_printer(settings, c.printer);
        if (c.format != nullptr)
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, c.format);
        // Set in each case so that the check below can show that the output file is left alone.
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, "file:///tmp/a.pdf");

        complete_file_output_settings(settings);
        // The settings own this string, so it is read before g_autoptr releases them at the end of
        // the iteration.
        const char* format =
            gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
        // Optionals keep an absent format distinct from an empty one, and no std::string is built
        // from a null pointer.
        EXPECT_EQ(format != nullptr ? std::optional<std::string>(format) : std::nullopt,
                  c.expected != nullptr ? std::optional<std::string>(c.expected) : std::nullopt)
            << (c.printer != nullptr ? c.printer : "(no printer)") << " / "
            << (c.format != nullptr ? c.format : "(no format)");
        EXPECT_STREQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI),
                     "file:///tmp/a.pdf");
    }
    complete_file_output_settings(nullptr);  // no settings yet: nothing to do
}

}  // namespace
}  // namespace kovrel::platform::gtk
