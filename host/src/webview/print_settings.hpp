// What the system's print dialog chose, turned into WebView2's print settings. The dialog answers
// with its own fields (copies, collation) and a DEVMODE, whose fields count only where its
// `dmFields` marks them; WebView2 prints with settings of its own, so every choice must be carried
// over or it is lost: the paper (WebView2 prints on the printer's default paper unless it is given
// a custom media size), the orientation, the copies and their collation, colour and duplex.
// Free of Win32: the DEVMODE's values are copied into a plain record, with Windows' own numbers.
#pragma once

#include <cstdint>

#include "platform/printer.hpp"

namespace kovrel {

// The DEVMODE flags and values read here (wingdi.h).
namespace devmode {
inline constexpr std::uint32_t kOrientation = 0x00000001;  // DM_ORIENTATION
inline constexpr std::uint32_t kPaperSize = 0x00000002;    // DM_PAPERSIZE
inline constexpr std::uint32_t kPaperLength = 0x00000004;  // DM_PAPERLENGTH
inline constexpr std::uint32_t kPaperWidth = 0x00000008;   // DM_PAPERWIDTH
inline constexpr std::uint32_t kCopies = 0x00000100;       // DM_COPIES
inline constexpr std::uint32_t kColor = 0x00000800;        // DM_COLOR
inline constexpr std::uint32_t kDuplex = 0x00001000;       // DM_DUPLEX
inline constexpr std::uint32_t kCollate = 0x00008000;      // DM_COLLATE

inline constexpr short kLandscape = 2;  // DMORIENT_LANDSCAPE (DMORIENT_PORTRAIT is 1)
inline constexpr short kMonochrome = 1;  // DMCOLOR_MONOCHROME
inline constexpr short kColour = 2;      // DMCOLOR_COLOR
inline constexpr short kSimplex = 1;     // DMDUP_SIMPLEX
inline constexpr short kLongEdge = 2;    // DMDUP_VERTICAL
inline constexpr short kShortEdge = 3;   // DMDUP_HORIZONTAL
inline constexpr short kCollateTrue = 1;  // DMCOLLATE_TRUE

// Paper sizes (DMPAPER_*).
inline constexpr short kLetter = 1;
inline constexpr short kLegal = 5;
inline constexpr short kExecutive = 7;
inline constexpr short kA3 = 8;
inline constexpr short kA4 = 9;
inline constexpr short kA4Small = 10;
inline constexpr short kA5 = 11;
inline constexpr short kB4 = 12;  // JIS B4
inline constexpr short kB5 = 13;  // JIS B5
}  // namespace devmode

// The print dialog's answer.
struct PrintDialogChoice {
    // The dialog's own copies and collation (PRINTDLGEX's nCopies and PD_COLLATE): where they
    // are when the driver does not make the copies itself.
    std::uint32_t copies = 1;
    bool collate = false;
    // The DEVMODE's fields, as it holds them (no DEVMODE: `fields` 0).
    std::uint32_t fields = 0;
    short orientation = 0;
    short paper_size = 0;
    short paper_length = 0;  // tenths of a millimetre
    short paper_width = 0;   // tenths of a millimetre
    short devmode_copies = 0;
    short devmode_collate = 0;
    short color = 0;
    short duplex = 0;
};

enum class PrintCollation { printer_default, collated, uncollated };
enum class PrintColor { printer_default, color, grayscale };
enum class PrintDuplex { printer_default, one_sided, long_edge, short_edge };

// WebView2's print settings for one print: the paper always as a custom media size (its portrait
// width and height, in inches, the unit of PageWidth/PageHeight), so the printer's default paper
// never wins over the one chosen.
struct PrintPlan {
    platform::PageOrientation orientation = platform::PageOrientation::portrait;
    double page_width_inches = 0;
    double page_height_inches = 0;
    int copies = 1;
    PrintCollation collation = PrintCollation::printer_default;
    PrintColor color = PrintColor::printer_default;
    PrintDuplex duplex = PrintDuplex::printer_default;
};

// The plan of a print without a dialog (to a PDF, or straight to the default printer): one copy
// of A4 in `orientation`.
PrintPlan a4_print_plan(platform::PageOrientation orientation);

// The plan for what the dialog chose; `page_orientation` is the page's own, kept when the dialog
// says nothing of it. A paper the program does not know, without its dimensions, prints as A4.
PrintPlan plan_print(const PrintDialogChoice& choice, platform::PageOrientation page_orientation);

}  // namespace kovrel
