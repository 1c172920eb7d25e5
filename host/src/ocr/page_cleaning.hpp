// Cleaning a photographed or scanned page before it is read, with Leptonica: contrast, the skew
// found and undone, the page scaled so that its letters have the height the recogniser reads best,
// and contrast again. The decisions (contrast bounds, letter height, scale factor, whether to turn
// the page) are plain functions; clean_page runs them on a grey page.
#pragma once

#include <leptonica/allheaders.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ocr/ocr_engine.hpp"

namespace kovrel {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// ---- Contrast -------------------------------------------------------------------------------

struct ContrastBounds {
    int lo = 0;
    int hi = 255;
    bool operator==(const ContrastBounds&) const = default;
};

// The levels below which (and above which) about 1 % of the page's pixels lie, from a histogram of
// its 256 grey levels: from level 0 upwards while fewer than 1 % are counted, and the same from 255
// downwards. Bounds that cross give 0 and 255.
ContrastBounds contrast_bounds(const std::array<double, 256>& histogram);

// One level stretched between the bounds: (g − lo) × 255 / (hi − lo), clamped to 0..255, rounded
// to the nearest level (halves to even).
int stretch_level(int g, ContrastBounds bounds);

// Stretches the grey page's levels between its own contrast bounds, in place.
Status stretch_contrast(Pix* grey);

// ---- Skew -----------------------------------------------------------------------------------

// The skew search looks this far either way, in degrees.
inline constexpr double kMaxSkewDegrees = 10.0;
// A page whose skew is at most this (degrees) is left as it is.
inline constexpr double kMinRotationDegrees = 0.15;
// Below this confidence (Leptonica's ratio of the best score to the worst) the angle found means
// nothing: a blank page, or one with too few lines.
inline constexpr double kMinSkewConfidence = 3.0;

struct Skew {
    double degrees = 0;  // the turn that lays the text level, clockwise positive
    double confidence = 0;
};

// The page's skew: its ink (levels below kInkThreshold) searched from −kMaxSkewDegrees to
// +kMaxSkewDegrees for the angle whose text lines lie level.
Result<Skew> find_skew(Pix* grey);

// Whether the page is turned by the angle found.
bool should_rotate(const Skew& skew);

// ---- Letter height and scale ----------------------------------------------------------------

// A grey level below this is ink when the letters and the skew are measured.
inline constexpr int kInkThreshold = 128;

// The letter height (pixels) the recogniser reads best. Measured with the host's engine on ruled
// class lists of 25 students, straight and turned 3.5° with blur: letters of 12 px read 21 of 25
// full names and 17 registration numbers, 15 px 24 and 21, 18 px 25 and 24, and 21 px lost the
// surnames entirely.
inline constexpr int kTargetTextHeight = 18;
// A scale factor outside these bounds is not applied: a guess that far off is likely wrong.
inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 4.0;

struct ShapeSize {
    int width = 0;
    int height = 0;
};

// The letters' height from the sizes of the page's ink shapes: the median height of the shapes of
// letter size, leaving out dots and marks (under 40 % of the tall shapes' height, the tall ones
// being the 90th percentile) and rules and frames (wider than an eighth of the page or taller than
// an eighth of it), and specks under 3 px. None when fewer than ten shapes are left to tell.
std::optional<int> text_height_from_shapes(const std::vector<ShapeSize>& shapes, int page_width,
                                           int page_height);

// The letters' height on the grey page (its ink's connected shapes, 8-connected).
Result<std::optional<int>> estimate_text_height(Pix* grey);

// The factor that brings the letters to kTargetTextHeight; 1 when they cannot be measured or are
// within 10 % of it already; bounded by kMinScale and kMaxScale.
double recognition_scale(std::optional<int> text_height);

// ---- The whole cleaning ---------------------------------------------------------------------

struct CleanedPage {
    PixPtr page;  // 8-bit grey
    Skew skew;
    bool rotated = false;
    double scale = 1;
    std::optional<int> text_height;
};

// Cleans an 8-bit grey page: contrast, skew found and undone (the page grown so that no corner is
// cut, white brought in), scaled to the recogniser's letter height but never past `max_pixels` in
// all, contrast again. The grey page is changed in place, and a page neither turned nor scaled is
// the grey page itself. A cancel is looked at between the steps.
Result<CleanedPage> clean_page(Pix* grey, const OcrMonitor& monitor,
                               std::int64_t max_pixels = kMaxOcrPixels);

}  // namespace kovrel
