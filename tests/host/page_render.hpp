// Renders small test pages with Pango and Cairo: text placed at given spots, right to left where it
// is Arabic, optionally inside a ruled table, encoded as PNG.
#pragma once

#include <string>
#include <vector>

namespace kovrel::testing_pages {

struct Cell {
    std::string text;
    int x0, y0, x1, y1;  // the cell's box; the text is centred in it
};

struct Page {
    int width = 0;
    int height = 0;
    double font_px = 24;
    bool rules = true;  // draw each cell's border
    std::vector<Cell> cells;
};

// A table of `rows` (each row's cells from right to left) with the given column widths (also from
// right to left), starting at the page's top-right corner with a margin.
Page table_page(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths,
                int row_height, double font_px);

std::string render_png(const Page& page);

}  // namespace kovrel::testing_pages
