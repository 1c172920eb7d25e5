// Platform service: printing the page shown in the main window through the system's print dialog.
#pragma once

#include "result.hpp"
#include "unique_function.hpp"

namespace kovrel::platform {

enum class PageOrientation { portrait, landscape };

struct PrintOptions {
    // The orientation of the A4 sheet the print dialog proposes (the page's print style sheet
    // cannot choose it: the web view takes the paper from the print settings).
    PageOrientation orientation = PageOrientation::portrait;
};

// What a print hands its outcome to, once.
using PrintDone = UniqueFunction<void(Result<bool>)>;

class Printer {
  public:
    virtual ~Printer() = default;

    // Prints the main web view's page: shows the print dialog, modal to the main window, proposing
    // A4 paper in `options.orientation`. `done` receives true once the page has been printed, false
    // when the dialog was cancelled, or the print system's error text when printing failed. It is
    // called exactly once.
    virtual void print_page(const PrintOptions& options, PrintDone done) = 0;
};

}  // namespace kovrel::platform
