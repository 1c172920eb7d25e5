// The print dialog's choices carried into WebView2's print settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/print_settings.hpp"

namespace kovrel {
namespace {

using platform::PageOrientation;
namespace dm = devmode;

// Paper sizes are in inches, at 25.4 mm to the inch: A4 comes to about 8.268 by 11.693.
constexpr double kA4Width = 210 / 25.4;
constexpr double kA4Height = 297 / 25.4;
constexpr double kLetterWidth = 8.5;
constexpr double kLetterHeight = 11;

// One row of the table: what the dialog gave, the orientation the page itself asks for, and the
// plan that must result. The name becomes part of the test's name, so it must be unique and made
// of letters and digits.
struct Case {
    std::string name;
    PrintDialogChoice choice;
    PageOrientation page = PageOrientation::portrait;
    PrintPlan expected;
};

// `fields` is the set of flags saying which devmode values count. The values themselves are filled
// in afterwards by the caller, and one without its flag is ignored.
PrintDialogChoice devmode_with(std::uint32_t fields, PrintDialogChoice choice = {}) {
    choice.fields = fields;
    return choice;
}

// The defaults describe a plan in which nothing was chosen beyond the paper: portrait, one copy,
// the rest left to the printer. A case thus spells out only what it changes.
PrintPlan plan(double width, double height, PageOrientation orientation = PageOrientation::portrait,
               int copies = 1, PrintCollation collation = PrintCollation::printer_default,
               PrintColor color = PrintColor::printer_default,
               PrintDuplex duplex = PrintDuplex::printer_default) {
    return PrintPlan{orientation, width, height, copies, collation, color, duplex};
}

std::vector<Case> cases() {
    PrintDialogChoice a4_on_letter_printer = devmode_with(dm::kPaperSize | dm::kOrientation);
    a4_on_letter_printer.paper_size = dm::kA4;
    // 1 stands for portrait here: the expected plan is portrait although the page in this case
    // asks for landscape, so the dialog's choice wins over the page's.
    a4_on_letter_printer.orientation = 1;

    PrintDialogChoice letter = devmode_with(dm::kPaperSize);
    letter.paper_size = dm::kLetter;

    PrintDialogChoice a3_landscape = devmode_with(dm::kPaperSize | dm::kOrientation);
    a3_landscape.paper_size = dm::kA3;
    // Landscape does not swap the paper's sides: the plan keeps 297 by 420 mm, short side first,
    // and carries the turn in the orientation alone.
    a3_landscape.orientation = dm::kLandscape;

    PrintDialogChoice portrait_chosen = devmode_with(dm::kOrientation);
    portrait_chosen.orientation = 1;

    // A driver's own paper (a code past the standard ones) with its dimensions, given landscape.
    PrintDialogChoice drivers_paper = devmode_with(dm::kPaperSize | dm::kPaperLength | dm::kPaperWidth);
    drivers_paper.paper_size = 300;
    // The dimensions are in tenths of a millimetre, so these are 297 mm wide and 210 mm long. The
    // plan must put the short side first, giving 210 / 25.4 by 297 / 25.4 inches, the same as A4,
    // and stay portrait as the page asks.
    drivers_paper.paper_width = 2970;
    drivers_paper.paper_length = 2100;

    PrintDialogChoice unknown_paper = devmode_with(dm::kPaperSize);
    // With neither a known code nor dimensions there is nothing to measure, so the plan falls back
    // to A4.
    unknown_paper.paper_size = 301;

    // No devmode flags are set in these two, so the count and the collation come from the dialog's
    // own fields.
    PrintDialogChoice copies_by_dialog{.copies = 3, .collate = true};
    PrintDialogChoice copies_uncollated{.copies = 2, .collate = false};
    // The reverse case: the dialog's own fields keep their defaults, and the four collated copies
    // come from the devmode values, which are flagged as set.
    PrintDialogChoice copies_by_driver = devmode_with(dm::kCopies | dm::kCollate);
    copies_by_driver.devmode_copies = 4;
    copies_by_driver.devmode_collate = dm::kCollateTrue;

    // Colour and duplex travel together in this pair of cases, with both values changed between
    // them, so a mix-up of either mapping shows. Neither case sets a paper, which leaves A4.
    PrintDialogChoice grey_long_edge = devmode_with(dm::kColor | dm::kDuplex);
    grey_long_edge.color = dm::kMonochrome;
    grey_long_edge.duplex = dm::kLongEdge;
    PrintDialogChoice colour_short_edge = devmode_with(dm::kColor | dm::kDuplex);
    colour_short_edge.color = dm::kColour;
    colour_short_edge.duplex = dm::kShortEdge;
    PrintDialogChoice one_sided = devmode_with(dm::kDuplex);
    one_sided.duplex = dm::kSimplex;
    // Values present but not marked as set count for nothing.
    PrintDialogChoice unmarked;
    unmarked.color = dm::kMonochrome;
    unmarked.duplex = dm::kLongEdge;
    // Letter and landscape would change the plan visibly if they were read; the expected result is
    // still portrait A4 with the printer's defaults.
    unmarked.paper_size = dm::kLetter;
    unmarked.orientation = dm::kLandscape;

    // Each row reads: name, dialog choice, the page's own orientation, expected plan. Where the
    // choice sets no orientation the page's is expected back, as in the first row, whose choice is
    // empty.
    return {
        {"NoDevmodeIsA4InThePagesOrientation", {}, PageOrientation::landscape,
         plan(kA4Width, kA4Height, PageOrientation::landscape)},
        {"A4ChosenOnALetterDefaultPrinterPrintsA4", a4_on_letter_printer, PageOrientation::landscape,
         plan(kA4Width, kA4Height, PageOrientation::portrait)},
        {"LetterChosenPrintsLetter", letter, PageOrientation::portrait,
         plan(kLetterWidth, kLetterHeight)},
        {"A3Landscape", a3_landscape, PageOrientation::portrait,
         plan(297 / 25.4, 420 / 25.4, PageOrientation::landscape)},
        {"PortraitChosenOverALandscapePage", portrait_chosen, PageOrientation::landscape,
         plan(kA4Width, kA4Height, PageOrientation::portrait)},
        {"DriversPaperByItsDimensionsShortSideFirst", drivers_paper, PageOrientation::portrait,
         plan(kA4Width, kA4Height)},
        {"UnknownPaperWithoutDimensionsIsA4", unknown_paper, PageOrientation::portrait,
         plan(kA4Width, kA4Height)},
        {"CopiesTheDriverDoesNotMakeAreKept", copies_by_dialog, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 3, PrintCollation::collated)},
        {"UncollatedCopies", copies_uncollated, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 2, PrintCollation::uncollated)},
        {"CopiesInTheDevmode", copies_by_driver, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 4, PrintCollation::collated)},
        {"GreyOnBothSidesLongEdge", grey_long_edge, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 1, PrintCollation::printer_default,
              PrintColor::grayscale, PrintDuplex::long_edge)},
        {"ColourOnBothSidesShortEdge", colour_short_edge, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 1, PrintCollation::printer_default,
              PrintColor::color, PrintDuplex::short_edge)},
        {"OneSided", one_sided, PageOrientation::portrait,
         plan(kA4Width, kA4Height, PageOrientation::portrait, 1, PrintCollation::printer_default,
              PrintColor::printer_default, PrintDuplex::one_sided)},
        {"UnmarkedFieldsCountForNothing", unmarked, PageOrientation::portrait,
         plan(kA4Width, kA4Height)},
    };
}

// Holds no state; it only gives TEST_P a Case for each run.
class PrintSettings : public testing::TestWithParam<Case> {};

// Compares field by field, so a failure names the part of the plan that is wrong.
TEST_P(PrintSettings, CarriesTheDialogsChoices) {
    const Case& c = GetParam();
    const PrintPlan got = plan_print(c.choice, c.page);
    EXPECT_EQ(got.orientation, c.expected.orientation);
    // The sizes come out of divisions, so they are compared with a tolerance. A thousandth of an
    // inch is far below the 0.23 inch between the widths of A4 and Letter, so the two cannot be
    // confused.
    EXPECT_NEAR(got.page_width_inches, c.expected.page_width_inches, 0.001);
    EXPECT_NEAR(got.page_height_inches, c.expected.page_height_inches, 0.001);
    EXPECT_EQ(got.copies, c.expected.copies);
    EXPECT_EQ(got.collation, c.expected.collation);
    EXPECT_EQ(got.color, c.expected.color);
    EXPECT_EQ(got.duplex, c.expected.duplex);
}

// The last argument names each run after its case; without it the runs would be known only by
// their index.
INSTANTIATE_TEST_SUITE_P(Choices, PrintSettings, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

TEST(PrintSettingsPlan, WithoutADialogOneCopyOfA4) {
    const PrintPlan landscape = a4_print_plan(PageOrientation::landscape);
    EXPECT_EQ(landscape.orientation, PageOrientation::landscape);
    // The width stays the short side even in landscape, as in the plans made from a dialog. The
    // tolerance is wider here because the expected values are rounded to two decimals.
    EXPECT_NEAR(landscape.page_width_inches, 8.27, 0.01);
    EXPECT_NEAR(landscape.page_height_inches, 11.69, 0.01);
    EXPECT_EQ(landscape.copies, 1);
    EXPECT_EQ(landscape.collation, PrintCollation::printer_default);
}

}  // namespace
}  // namespace kovrel
