#include "webview/print_settings.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kovrel {
namespace {

constexpr double kMillimetresPerInch = 25.4;

struct Paper {
    short code;
    double width_mm;
    double height_mm;
};

// The papers a school's printer offers; any other comes with its dimensions or prints as A4.
constexpr std::array<Paper, 9> kPapers{{
    {devmode::kA4, 210, 297},
    {devmode::kA4Small, 210, 297},
    {devmode::kA3, 297, 420},
    {devmode::kA5, 148, 210},
    {devmode::kB4, 257, 364},
    {devmode::kB5, 182, 257},
    {devmode::kLetter, 215.9, 279.4},
    {devmode::kLegal, 215.9, 355.6},
    {devmode::kExecutive, 184.15, 266.7},
}};

bool has(const PrintDialogChoice& choice, std::uint32_t field) {
    return (choice.fields & field) != 0;
}

// The paper's portrait width and height in millimetres.
std::pair<double, double> paper_millimetres(const PrintDialogChoice& choice) {
    // Width and length given in the DEVMODE override the named size.
    if (has(choice, devmode::kPaperWidth) && has(choice, devmode::kPaperLength) &&
        choice.paper_width > 0 && choice.paper_length > 0) {
        const double a = choice.paper_width / 10.0;
        const double b = choice.paper_length / 10.0;
        return {std::min(a, b), std::max(a, b)};
    }
    if (has(choice, devmode::kPaperSize)) {
        for (const Paper& paper : kPapers) {
            if (paper.code == choice.paper_size)
                return {paper.width_mm, paper.height_mm};
        }
    }
    return {210, 297};
}

}  // namespace

PrintPlan a4_print_plan(platform::PageOrientation orientation) {
    return plan_print(PrintDialogChoice{}, orientation);
}

PrintPlan plan_print(const PrintDialogChoice& choice, platform::PageOrientation page_orientation) {
    PrintPlan plan;
    plan.orientation = page_orientation;
    if (has(choice, devmode::kOrientation)) {
        plan.orientation = choice.orientation == devmode::kLandscape
                               ? platform::PageOrientation::landscape
                               : platform::PageOrientation::portrait;
    }
    const auto [width, height] = paper_millimetres(choice);
    plan.page_width_inches = width / kMillimetresPerInch;
    plan.page_height_inches = height / kMillimetresPerInch;

    // The copies are in the dialog's count when the driver does not make them, in the DEVMODE's
    // when it does; WebView2 makes them either way, once.
    int copies = static_cast<int>(std::min<std::uint32_t>(choice.copies, 999));
    if (has(choice, devmode::kCopies))
        copies = std::max<int>(copies, choice.devmode_copies);
    plan.copies = std::clamp(copies, 1, 999);
    const bool collate =
        choice.collate ||
        (has(choice, devmode::kCollate) && choice.devmode_collate == devmode::kCollateTrue);
    if (plan.copies > 1)
        plan.collation = collate ? PrintCollation::collated : PrintCollation::uncollated;

    if (has(choice, devmode::kColor)) {
        if (choice.color == devmode::kMonochrome)
            plan.color = PrintColor::grayscale;
        else if (choice.color == devmode::kColour)
            plan.color = PrintColor::color;
    }
    if (has(choice, devmode::kDuplex)) {
        switch (choice.duplex) {
            case devmode::kSimplex: plan.duplex = PrintDuplex::one_sided; break;
            case devmode::kLongEdge: plan.duplex = PrintDuplex::long_edge; break;
            case devmode::kShortEdge: plan.duplex = PrintDuplex::short_edge; break;
            default: break;
        }
    }
    return plan;
}

}  // namespace kovrel
