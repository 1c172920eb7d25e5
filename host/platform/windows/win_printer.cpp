/*
 * Prints the page of a WebView2 to a printer or a PDF file and reports the outcome through one
 * callback. A request is posted to the main thread, where either the scripted answer or the
 * system's print dialog settles what to do; both lead to a PrintPlan, which settings_for turns
 * into WebView2 print settings. The callback gets true for a finished print, false when nothing
 * was chosen and an Error when printing failed. attach has to supply the view and its environment
 * before a request runs, and after detach a request that starts is answered with an Error.
 */
#include "platform/windows/win_printer.hpp"

#include <commdlg.h>
#include <winspool.h>

#include <iostream>
#include <memory>

#include "platform/windows/text.hpp"
#include "dialog_log.hpp"

namespace kovrel::platform::windows {
namespace {

// dialog_choice copies raw DEVMODE numbers into a struct that knows nothing of Windows, so the
// devmode constants must equal the Windows ones. A wrong one stops the build here instead of
// printing on the wrong paper.
static_assert(devmode::kOrientation == DM_ORIENTATION && devmode::kPaperSize == DM_PAPERSIZE &&
              devmode::kPaperLength == DM_PAPERLENGTH && devmode::kPaperWidth == DM_PAPERWIDTH &&
              devmode::kCopies == DM_COPIES && devmode::kColor == DM_COLOR &&
              devmode::kDuplex == DM_DUPLEX && devmode::kCollate == DM_COLLATE);
static_assert(devmode::kLandscape == DMORIENT_LANDSCAPE && devmode::kMonochrome == DMCOLOR_MONOCHROME &&
              devmode::kColour == DMCOLOR_COLOR && devmode::kSimplex == DMDUP_SIMPLEX &&
              devmode::kLongEdge == DMDUP_VERTICAL && devmode::kShortEdge == DMDUP_HORIZONTAL &&
              devmode::kCollateTrue == DMCOLLATE_TRUE && devmode::kA4 == DMPAPER_A4 &&
              devmode::kLetter == DMPAPER_LETTER && devmode::kA3 == DMPAPER_A3 &&
              devmode::kA5 == DMPAPER_A5 && devmode::kB5 == DMPAPER_B5 &&
              devmode::kLegal == DMPAPER_LEGAL);

COREWEBVIEW2_PRINT_ORIENTATION print_orientation(PageOrientation orientation) {
    return orientation == PageOrientation::landscape ? COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE
                                                     : COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
}

// There is no default label, so a compiler can point out an enumerator added later.
// printer_default, and a value outside the enumeration, reach the return after the switch.
COREWEBVIEW2_PRINT_COLLATION print_collation(PrintCollation collation) {
    switch (collation) {
        case PrintCollation::collated: return COREWEBVIEW2_PRINT_COLLATION_COLLATED;
        case PrintCollation::uncollated: return COREWEBVIEW2_PRINT_COLLATION_UNCOLLATED;
        case PrintCollation::printer_default: break;
    }
    return COREWEBVIEW2_PRINT_COLLATION_DEFAULT;
}

COREWEBVIEW2_PRINT_COLOR_MODE print_color(PrintColor color) {
    switch (color) {
        case PrintColor::color: return COREWEBVIEW2_PRINT_COLOR_MODE_COLOR;
        case PrintColor::grayscale: return COREWEBVIEW2_PRINT_COLOR_MODE_GRAYSCALE;
        case PrintColor::printer_default: break;
    }
    return COREWEBVIEW2_PRINT_COLOR_MODE_DEFAULT;
}

COREWEBVIEW2_PRINT_DUPLEX print_duplex(PrintDuplex duplex) {
    switch (duplex) {
        case PrintDuplex::one_sided: return COREWEBVIEW2_PRINT_DUPLEX_ONE_SIDED;
        case PrintDuplex::long_edge: return COREWEBVIEW2_PRINT_DUPLEX_TWO_SIDED_LONG_EDGE;
        case PrintDuplex::short_edge: return COREWEBVIEW2_PRINT_DUPLEX_TWO_SIDED_SHORT_EDGE;
        case PrintDuplex::printer_default: break;
    }
    return COREWEBVIEW2_PRINT_DUPLEX_DEFAULT;
}

// The dialog's answer as the platform-free plan reads it.
PrintDialogChoice dialog_choice(const PRINTDLGEXW& dialog, const DEVMODEW* mode) {
    // Copies and collation exist twice, in the dialog structure and in the DEVMODE, and both are
    // handed on for plan_print to weigh. The DEVMODE values mean something only where their bit in
    // fields is set. With a null mode they keep the defaults of PrintDialogChoice.
    PrintDialogChoice choice;
    choice.copies = dialog.nCopies;
    choice.collate = (dialog.Flags & PD_COLLATE) != 0;
    if (mode != nullptr) {
        choice.fields = mode->dmFields;
        choice.orientation = mode->dmOrientation;
        choice.paper_size = mode->dmPaperSize;
        choice.paper_length = mode->dmPaperLength;
        choice.paper_width = mode->dmPaperWidth;
        choice.devmode_copies = mode->dmCopies;
        choice.devmode_collate = mode->dmCollate;
        choice.color = mode->dmColor;
        choice.duplex = mode->dmDuplex;
    }
    return choice;
}

// A global memory block holding a copy of the default printer's DEVMODE, set to A4 in
// `orientation`; null when there is no default printer.
HGLOBAL default_devmode(PageOrientation orientation) {
    DWORD length = 0;
    // Called without a buffer only to learn the length, so its failure is expected; length stays 0
    // when there is no default printer.
    GetDefaultPrinterW(nullptr, &length);
    if (length == 0)
        return nullptr;
    std::wstring name(length, L'\0');
    if (!GetDefaultPrinterW(name.data(), &length))
        return nullptr;
    // The length counts the closing null: a name of 6 letters reports 7 and is cut back to 6, so
    // that the string holds no stray null.
    name.resize(length > 0 ? length - 1 : 0);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr))
        return nullptr;
    // A driver may append private data to its DEVMODE, so the size has to be asked for;
    // sizeof(DEVMODEW) could be too small. A negative result means failure and leaves block null.
    const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    // GHND gives movable, zeroed memory, the kind of handle the print dialog expects in hDevMode.
    HGLOBAL block = size > 0 ? GlobalAlloc(GHND, static_cast<SIZE_T>(size)) : nullptr;
    if (block != nullptr) {
        auto* mode = static_cast<DEVMODEW*>(GlobalLock(block));
        if (DocumentPropertiesW(nullptr, printer, name.data(), mode, nullptr, DM_OUT_BUFFER) ==
            IDOK) {
            // A driver heeds a DEVMODE value only if its bit is set in dmFields, so the two bits
            // go with the two values below.
            mode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
            mode->dmOrientation = static_cast<short>(
                orientation == PageOrientation::landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
            mode->dmPaperSize = DMPAPER_A4;
            GlobalUnlock(block);
        } else {
            // The block is unlocked before it is freed, and null is returned, so the dialog starts
            // without preset paper instead of with a half-filled structure.
            GlobalUnlock(block);
            GlobalFree(block);
            block = nullptr;
        }
    }
    ClosePrinter(printer);
    return block;
}

}  // namespace

// The three values belong together: print_page tests view_, settings_for makes its settings from
// environment_, and choose makes owner_ the dialog's parent.
void WinPrinter::attach(ICoreWebView2* view, ICoreWebView2Environment* environment, HWND owner) {
    view_ = ComPtr<ICoreWebView2>::retain(view);
    environment_ = ComPtr<ICoreWebView2Environment>::retain(environment);
    owner_ = owner;
}

void WinPrinter::detach() {
    view_.reset();
    environment_.reset();
    owner_ = nullptr;
}

void WinPrinter::print_page(const PrintOptions& options, PrintDone done) {
    // The options are copied and the callback is moved into the posted work, because the caller's
    // objects may be gone when it runs. view_ is tested there and not before posting, so a detach
    // in between is noticed.
    main_thread_.post([this, options, done = std::move(done)]() mutable {
        if (!view_) {
            done(Error{"there is no page to print"});
            return;
        }
        if (responder_.scripted()) {
            scripted_print(options, std::move(done));
            return;
        }
        const std::optional<Choice> choice = choose(options);
        // A cancelled dialog and one that could not be shown both come back empty: each is logged
        // without an answer and ends in false, not in an Error.
        if (!choice) {
            responder_.log(print_log_record(options.orientation, std::nullopt));
            done(false);
            return;
        }
        print_to_printer(*choice, std::move(done));
    });
}

void WinPrinter::scripted_print(const PrintOptions& options, PrintDone done) {
    // The poll and the callback sit behind shared pointers, so that copies of the repeating
    // function still work on the same two objects.
    auto wait = std::make_shared<DialogResponder::Wait>(responder_.wait());
    auto pending = std::make_shared<PrintDone>(std::move(done));
    repeat_on_this_thread(kDialogPollInterval.count(), [this, wait, pending, options] {
        const auto answer = wait->poll();
        if (!answer)
            return true;
        // Taken out before the switch, so that each case hands it on or calls it exactly once.
        // Returning true above asks for another poll; the false at the end stops the repetition.
        PrintDone finish = std::move(*pending);
        switch (answer->action) {
            case DialogAnswer::Action::print:
                print_to_pdf(answer->path, a4_print_plan(options.orientation), std::move(finish));
                break;
            case DialogAnswer::Action::ok:
                print_to_printer(Choice{{}, a4_print_plan(options.orientation)}, std::move(finish));
                break;
            case DialogAnswer::Action::save:
                // A save answer does not fit a print dialog: it is noted and then treated as a
                // cancel.
                note_unfit_answer(*answer, "print dialog");
                [[fallthrough]];
            case DialogAnswer::Action::cancel:
                responder_.log(print_log_record(options.orientation, std::nullopt));
                finish(false);
                break;
        }
        return false;
    });
}

std::optional<WinPrinter::Choice> WinPrinter::choose(const PrintOptions& options) {
    PRINTDLGEXW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    // May be null, and the dialog then starts from its own defaults. The dialog can replace this
    // handle, so the code below reads and frees what the structure holds after the call.
    dialog.hDevMode = default_devmode(options.orientation);
    // Without PD_USEDEVMODECOPIESANDCOLLATE: the copies and their collation are always offered, and
    // WebView2 makes them whether or not the driver could.
    dialog.Flags = PD_NOPAGENUMS | PD_NOSELECTION | PD_NOCURRENTPAGE;
    dialog.nCopies = 1;
    // Zero would stand for the first custom property page, and none is supplied here.
    dialog.nStartPage = START_PAGE_GENERAL;
    const HRESULT result = PrintDlgExW(&dialog);
    std::optional<Choice> choice;
    // Success alone does not mean print: a cancelled dialog returns S_OK as well, and only
    // dwResultAction tells the two apart.
    if (SUCCEEDED(result) && dialog.dwResultAction == PD_RESULT_PRINT) {
        Choice chosen;
        if (dialog.hDevNames != nullptr) {
            const auto* names = static_cast<const DEVNAMES*>(GlobalLock(dialog.hDevNames));
            // wDeviceOffset counts characters, not bytes, so the cast to wchar_t comes before the
            // addition. The assignment copies the name, which has to happen while the block is
            // locked.
            chosen.printer = reinterpret_cast<const wchar_t*>(names) + names->wDeviceOffset;
            GlobalUnlock(dialog.hDevNames);
        }
        const auto* mode = dialog.hDevMode != nullptr
                               ? static_cast<const DEVMODEW*>(GlobalLock(dialog.hDevMode))
                               : nullptr;
        chosen.plan = plan_print(dialog_choice(dialog, mode), options.orientation);
        if (mode != nullptr)
            GlobalUnlock(dialog.hDevMode);
        choice = std::move(chosen);
    } else if (FAILED(result)) {
        std::cerr << "Kovrel: the print dialog failed: " << system_error_text(result) << std::endl;
    }
    // Both blocks are the caller's to free whatever the outcome, after a cancel or a failure too.
    if (dialog.hDevMode != nullptr)
        GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames != nullptr)
        GlobalFree(dialog.hDevNames);
    return choice;
}

// Gives an empty pointer when the runtime lacks ICoreWebView2Environment6 or the settings cannot
// be made; both callers turn that into an Error.
ComPtr<ICoreWebView2PrintSettings> WinPrinter::settings_for(const PrintPlan& plan) const {
    ComPtr<ICoreWebView2PrintSettings> settings;
    const auto environment = environment_.as<ICoreWebView2Environment6>();
    if (!environment || FAILED(environment->CreatePrintSettings(settings.put())))
        return {};
    settings->put_Orientation(print_orientation(plan.orientation));
    // The paper, in inches: used only with a custom media size (below), else the printer's
    // default paper is. The page's print style sheet places its content itself.
    settings->put_PageWidth(plan.page_width_inches);
    settings->put_PageHeight(plan.page_height_inches);
    settings->put_MarginTop(0);
    settings->put_MarginBottom(0);
    settings->put_MarginLeft(0);
    settings->put_MarginRight(0);
    settings->put_ShouldPrintBackgrounds(TRUE);
    settings->put_ShouldPrintHeaderAndFooter(FALSE);
    // Printing to PDF asks only for ICoreWebView2_7, so a runtime without this interface can get
    // here; the media size, copies, collation, colour and duplex of the plan are then left out.
    if (const auto more = settings.as<ICoreWebView2PrintSettings2>()) {
        more->put_MediaSize(COREWEBVIEW2_PRINT_MEDIA_SIZE_CUSTOM);
        more->put_Copies(plan.copies);
        more->put_Collation(print_collation(plan.collation));
        more->put_ColorMode(print_color(plan.color));
        more->put_Duplex(print_duplex(plan.duplex));
    }
    return settings;
}

void WinPrinter::print_to_printer(const Choice& choice, PrintDone done) {
    const auto view = view_.as<ICoreWebView2_16>();
    ComPtr<ICoreWebView2PrintSettings> settings = settings_for(choice.plan);
    if (!view || !settings) {
        done(Error{"this WebView2 runtime cannot print (it is older than version 1.0.1518)"});
        return;
    }
    if (const auto named = settings.as<ICoreWebView2PrintSettings2>()) {
        // With no name set, WebView2 prints to the default printer.
        if (!choice.printer.empty())
            named->put_PrinterName(choice.printer.c_str());
    }
    const std::string printer = choice.printer.empty() ? "default printer" : to_utf8(choice.printer);
    // Copied because choice is only a reference and may be gone by the time the print completes.
    const PageOrientation orientation = choice.plan.orientation;
    // Shared between the completion handler and the failure branch below, since either of them may
    // have to give the answer.
    auto pending = std::make_shared<PrintDone>(std::move(done));
    const auto handler = make_handler<ICoreWebView2PrintCompletedHandler, HRESULT,
                                      COREWEBVIEW2_PRINT_STATUS>(
        [this, pending, printer, orientation](HRESULT error, COREWEBVIEW2_PRINT_STATUS status) {
            responder_.log(print_log_record(orientation, printer));
            PrintDone finish = std::move(*pending);
            // Both values have to be good: the call can complete with S_OK and still carry a
            // status such as PRINTER_UNAVAILABLE, which then takes the second branch and names the
            // printer.
            if (SUCCEEDED(error) && status == COREWEBVIEW2_PRINT_STATUS_SUCCEEDED) {
                finish(true);
            } else if (status == COREWEBVIEW2_PRINT_STATUS_PRINTER_UNAVAILABLE) {
                finish(Error{"the printer " + printer + " is not available"});
            } else {
                finish(Error{"printing failed: " + system_error_text(static_cast<DWORD>(error))});
            }
            return S_OK;
        });
    // Print only starts the job and returns; the result comes later through the handler, from this
    // thread's message loop. A refusal at the start is answered below.
    const HRESULT started = view->Print(settings.get(), handler.get());
    if (FAILED(started) && *pending) {
        PrintDone finish = std::move(*pending);
        finish(Error{"printing failed: " + system_error_text(static_cast<DWORD>(started))});
    }
}

void WinPrinter::print_to_pdf(const std::string& path, const PrintPlan& plan, PrintDone done) {
    const auto view = view_.as<ICoreWebView2_7>();
    ComPtr<ICoreWebView2PrintSettings> settings = settings_for(plan);
    const PageOrientation orientation = plan.orientation;
    if (!view || !settings) {
        done(Error{"this WebView2 runtime cannot print to PDF"});
        return;
    }
    auto pending = std::make_shared<PrintDone>(std::move(done));
    const auto handler = make_handler<ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>(
        [this, pending, path, orientation](HRESULT error, BOOL succeeded) {
            // The path takes the place of the printer's name in the log record, which is written
            // whether or not the file was made.
            responder_.log(print_log_record(orientation, path));
            PrintDone finish = std::move(*pending);
            if (SUCCEEDED(error) && succeeded) {
                finish(true);
            } else {
                finish(Error{"printing to " + path + " failed"});
            }
            return S_OK;
        });
    const HRESULT started = view->PrintToPdf(to_utf16(path).c_str(), settings.get(), handler.get());
    if (FAILED(started) && *pending) {
        PrintDone finish = std::move(*pending);
        finish(Error{"printing to " + path + " failed: " +
                     system_error_text(static_cast<DWORD>(started))});
    }
}

}  // namespace kovrel::platform::windows
