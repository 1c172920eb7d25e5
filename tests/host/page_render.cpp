/*
 * Lays rows of text out as a grid of cell boxes and paints such a grid into PNG bytes held in
 * memory. table_page does only the arithmetic and fills a Page; render_png draws that Page in
 * black on white, with borders when its rules flag is set. The Cairo and Pango objects sit in
 * unique_ptrs whose deleters call the libraries' own release functions, so they are released on a
 * throw as well.
 */
#include "page_render.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <numeric>
#include <stdexcept>

namespace kovrel::testing_pages {
namespace {

constexpr int kMargin = 40;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// Cairo hands over the PNG in pieces, so each call must add to the string behind `closure`, which
// is render_png's `png`.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Page table_page(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths,
                int row_height, double font_px) {
    Page page;
    page.font_px = font_px;
    // Three columns of 260 give 780 + 80 = 860 pixels; six rows of 56 give a height of 336 + 80 =
    // 416.
    page.width = std::accumulate(widths.begin(), widths.end(), 0) + 2 * kMargin;
    page.height = static_cast<int>(rows.size()) * row_height + 2 * kMargin;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Columns are laid from the right margin leftwards: on a page 860 wide with columns of
        // 260, the first cell spans 560 to 820 and the second 300 to 560.
        int right = page.width - kMargin;
        const int top = kMargin + static_cast<int>(r) * row_height;
        // Cells beyond the given widths are dropped, and a short row simply gets fewer boxes.
        for (std::size_t c = 0; c < rows[r].size() && c < widths.size(); ++c) {
            page.cells.push_back(Cell{rows[r][c], right - widths[c], top, right, top + row_height});
            right -= widths[c];
        }
    }
    return page;
}

std::string render_png(const Page& page) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 0, 0);

    std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_cairo_create_layout(cr.get()));
    std::unique_ptr<PangoFontDescription, FontDeleter> font(
        pango_font_description_from_string("Noto Sans Arabic"));
    // An absolute size is in device units times PANGO_SCALE, so font_px means pixels whatever the
    // resolution; a size in points would depend on it.
    pango_font_description_set_absolute_size(font.get(), page.font_px * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());

    for (const Cell& cell : page.cells) {
        if (page.rules) {
            cairo_set_line_width(cr.get(), 1.5);
            // The half pixel puts the line's centre on a pixel centre. Neighbouring cells share an
            // edge, which is drawn twice in the same place.
            cairo_rectangle(cr.get(), cell.x0 + 0.5, cell.y0 + 0.5, cell.x1 - cell.x0,
                            cell.y1 - cell.y0);
            cairo_stroke(cr.get());
        }
        pango_layout_set_text(layout.get(), cell.text.c_str(), -1);
        int text_width = 0, text_height = 0;
        pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);
        // The layout has no width set, so text never wraps; one wider than its cell spills out
        // equally on both sides.
        cairo_move_to(cr.get(), (cell.x0 + cell.x1 - text_width) / 2.0,
                      (cell.y0 + cell.y1 - text_height) / 2.0);
        pango_cairo_show_layout(cr.get(), layout.get());
    }
    cairo_surface_flush(surface.get());

    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), &append, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot encode the test page as PNG");
    return png;
}

}  // namespace kovrel::testing_pages
